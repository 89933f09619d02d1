<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QMessageBox</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>by the Vexlune developers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>README</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Program folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write a mail about Vexlune</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country data: geo-whois-asn-country, CC0 1.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The country database that the update downloads is the ip-location-db project&apos;s geo-whois-asn-country, in the public domain under CC0 1.0.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vexlune %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country data: none found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No country database was found. Settings can download one: the ip-location-db project&apos;s geo-whois-asn-country, in the public domain under CC0 1.0.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country data: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The country database in use: %1, read from %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The country database in use: %1, built %2, read from %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TActions</name>
    <message>
        <source>Check after scan: checking the %1 proxies this scan found that have no verdict yet, whether the list shows them or not</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>An unexpected error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TColumnChooser</name>
    <message>
        <source>Columns</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TCountryUpdate</name>
    <message>
        <source>The country database %1 knows no country for %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot download the country database from %1: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The country database download was stopped; %1 is left as it was</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is larger than %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no data came for %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no connection within %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server answered &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file downloaded from %1 is not usable; %2 is left as it was. %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country database updated: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country database updated: %1 (built %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFilterBar</name>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Any</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search the list (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>protocol %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>anonymity %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>new in this scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>search &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFilters</name>
    <message>
        <source>a blank</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; matches nothing: a port is a number from 1 to 65535</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the country is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the country &quot;%1&quot; matches nothing: it is not a country code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the domain pattern is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the domain pattern &quot;%1&quot; matches nothing: host names hold only letters, digits, &quot;.&quot; and &quot;-&quot;, not %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the IP pattern is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the IP pattern &quot;%1&quot; matches nothing: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Countries are not looked up (&quot;Get countries&quot; is off in the settings), so no proxy has a country: the country allow list hides every proxy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Countries are not looked up (&quot;Get countries&quot; is off in the settings), so no proxy has a country: the country deny list hides none.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFiltersForm</name>
    <message>
        <source>Filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ports</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deny</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Countries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Domains</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IPs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Four fields separated by &quot;.&quot;, each &quot;*&quot;, a number from 0 to 255 or a range such as 1-20; or an address with a prefix length, such as 10.0.0.0/8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>10.0.*.1-20 or 10.0.0.0/8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no country found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TIPMask</name>
    <message>
        <source>the pattern is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not four fields separated by &quot;.&quot;, each &quot;*&quot;, a number from 0 to 255 or a range such as 1-20, nor an address with a prefix length such as 10.0.0.0/8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the prefix length %1 is above 32</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TLogForm</name>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Filter the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sho&amp;w:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pr&amp;otocol:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A&amp;nonymity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New in &amp;this scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New in this scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the proxies that no earlier scan found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sea&amp;rch:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host, port, country or exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active filters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;lear view filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show every row the filters file allows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F&amp;ilters...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change or clear the filters of the filters file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;can</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chec&amp;k</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;ettings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tool bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;tatistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pictures of the proxies in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable/disable log window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp;section...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp;url...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add url</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add u&amp;rls...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add urls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp;file...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add f&amp;iles...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete source(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;New list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+I</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan &amp;checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start checked-sources scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan s&amp;elected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start selected-sources scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shift+Ctrl+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save se&amp;lected...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save selected proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Copy to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Filters...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select &amp;weak sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select the sources with nothing new or failing in their last scans</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Shift+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check again the proxies that &amp;worked before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the proxies that worked within the kept period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check &amp;all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the proxies shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check &amp;selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the selected proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Shift+K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;top checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop checking, keeping the verdicts received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check after &amp;scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the new proxies when a scan ends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Shift+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ser&amp;ve working proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serve the working proxies as one local proxy that rotates over them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vexlune %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vexlune</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1

Vexlune starts with the default settings and leaves the file as it is until you save the settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1

Vexlune starts with the default settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More tool bar commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>allow %n port(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n port(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n country(ies)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n country(ies)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n domain pattern(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n domain pattern(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n IP pattern(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n IP pattern(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>view filter: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>filters file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filters on: %1. The list shows %2 of %3 proxies found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>None of the proxies in the list worked in the last %n day(s).</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>No source is weak: each found something new in its last %n scan(s), and none failed that many times in a row.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Sources list (*.vxs)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources list (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One file per protocol (http.txt https.txt socks4.txt socks5.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you realy want to exit and stoping scan?</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Save proxies: the %n row(s) the filter shows</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Saved %1 in %2, one file per protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>text, host:port lines</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1 to %2 (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied %1 to the clipboard (text, host:port lines)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check &amp;all: the one row shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check &amp;all %1 rows shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the one row the view filter shows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the %1 rows the view filter shows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking the rows shown: %1; the view filter leaves out %2 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking all rows shown: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be read, so whether the log is shown is not saved. The file is left as it is until you save the settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No sources yet.

Add a web address: Sources, Add url (%1)
Add a file: Sources, Add file (%2)
Open a list: File, Open (%3)

Files and web addresses can also be dropped here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1[*] - %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused - %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sources list has changes that are not saved.

Save them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sources list %1 has changes that are not saved.

Save them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sources list could not be saved to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every line of %1 is a bare host:port: it lists proxies, not sources. A scan would contact each of these proxies as a web page.

Import it as a sources list anyway?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lines of &apos;%1&apos; skipped, being neither web addresses nor existing files: %2; the first %3 follow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lines of &apos;%1&apos; skipped, being neither web addresses nor existing files: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line %1 skipped, &quot;%2&quot;: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &apos;%1&apos; added to the sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &apos;%1&apos; is not valid sources-list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sources list %1 no longer exists. It was removed from the recent lists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last sources list %1 no longer exists. It was removed from the recent lists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not added from the drop, neither an existing file nor a web address by the address rule: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Resume scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Pause scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check internet connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The internet connection check could not reach
%1

The scan did not start, so no source was scanned.

To scan without this check (offline, or only files), turn off &quot;%2&quot; in Settings (%3).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;Settings...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None of the proxies in the list works: check them first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The working proxies cannot be served: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really delete this source(s)?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMainStatusBar</name>
    <message>
        <source> Sources ::</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources in the tree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources checked for a scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Scan ::</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TS:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources scanned at least once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FS:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources queued for this scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CS:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources done in this scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Proxies ::</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies found, those the filters hide included</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies the filters allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Counts of the sources tree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Counts of the scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Counts of the proxies list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Check ::</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies checked working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IF:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checks in flight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Shown:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rows the list shows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Counts of the check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More counts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not shown for want of room:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5 on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serving %1  pool: %2  served: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local proxy serves %1, rotating over %2 working proxies; %3 requests served so far</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan complete.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources scanned: %1, failed: %2. Proxies found: %3, new: %4; the list shows %5.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan stopped: %1 of %2 sources failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan complete: %1 of %2 sources failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped, %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done, %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TProxiesExport</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TProxiesModel</name>
    <message>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency, ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Times seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Served</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failures</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TServe</name>
    <message>
        <source>cannot read the address %1: it needs ADDRESS:PORT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>refusing to listen on %1 without authentication: anyone who reaches it could use it as an open proxy; set a user and password, or listen on a loopback address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server is running already</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no address to listen on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot start the server&apos;s thread</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSettingsForm</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Threads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max count:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeout:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retries:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check internet connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The address the check asks for before each scan; empty: http://www.example.com/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection check address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pass:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get countries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country database:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update country database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Judge:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Judge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>http://address that echoes the request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocols:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checks in &amp;flight:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checks in flight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check after scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time-&amp;out, s:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time-out, s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Co&amp;nnect time-out, s:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect time-out, s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Kept, days:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept, days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scans older than this are forgotten; 0 keeps them all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Weak after, scans:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weak after, scans</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A source is weak when it found nothing new in this many scans, or failed this many in a row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serve</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP &amp;address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where the local HTTP proxy listens, ADDR:PORT; empty: none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS&amp;5 address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SOCKS5 address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where the local SOCKS5 endpoint listens, ADDR:PORT; empty: none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotat&amp;ion:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How each request or tunnel picks its exit: a plain HTTP request can take a new exit each time, even on a kept-alive connection; a tunnel (CONNECT or SOCKS) keeps its exit for its life</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Round-robin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Random</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fastest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sticky host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every N requests</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;very, requests:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every, requests</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requests and tunnels that go through one exit before the next takes over</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;User:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user name clients must give; with a password, needed to listen beyond loopback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pa&amp;ssword:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The password clients must give</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Tries:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies tried for one request before the client gets an error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Max failures:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max failures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failures in a row that take a proxy out of the rotation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Re-check, min:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Re-check, min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minutes between background checks of the served proxies: the ones that work again come back, the dead leave; 0 turns them off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reopen the &amp;last list at start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the most recent sources list when Vexlune starts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save url content to file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put back the default of every setting in this dialog?

Checks then ask the public judge %1, and each scan first checks the connection with a request to %2.

Nothing is saved until you press OK.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Use proxy&quot; is on, but the proxy&apos;s Host is empty. Enter the host name or address of the proxy, or turn &quot;Use proxy&quot; off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Use proxy&quot; is on, but the proxy&apos;s Port is empty. Enter the proxy&apos;s port, a number from 1 to 65535, or turn &quot;Use proxy&quot; off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The proxy&apos;s Port must be a number from 1 to 65535.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vexlune</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be read when Vexlune started. Replace it with these settings?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country databases (*.mmdb *.dat)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The upstream proxy port must be a number from 1 to 65535.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading the country database from %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSourceForm</name>
    <message>
        <source>Caption:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Section:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each $ in the address (and in the caption) becomes the number, From to To by Step; $$$ pads it with zeros to three digits: page$$$.html gives page001.html, page002.html...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Url</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Urls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt; root &gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt *.lst)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web files (*.htm *.html *.php)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a web address: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please, enter not empty source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty captiom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please, enter not empty caption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not find &apos;$&apos; in source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please, enter &apos;$&apos; into source</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSources</name>
    <message>
        <source>the address is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it begins with a blank</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only http:// and https:// addresses are taken, not %1://</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no host name follows &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; reads as a proxy&apos;s address; a list on a plain IP address or on localhost needs http:// or a path, such as http://%1/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the IPv6 address in &quot;%1&quot; is not closed by &quot;]&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv6 address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it does not begin with a host name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; holds &quot;%2&quot;: a host name has only letters, digits, &quot;.&quot; and &quot;-&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not an IPv4 address: it has four numbers from 0 to 255 between dots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; has no domain such as .com</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; has an empty part between dots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a part of the host name &quot;%1&quot; begins or ends with &quot;-&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; does not end in a domain of 2 to 4 letters, such as .com or .info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it holds a NUL character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no file exists at this path (&quot;~&quot; is not read as the home folder)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no file exists at this path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a web address (%1), nor an existing file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TSourcesModel</name>
    <message>
        <source>never</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n complete</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stopped</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n in progress</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n in queue</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not scanned</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>No sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unique</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Worked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last new</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TStatisticsForm</name>
    <message>
        <source>Statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Protocols</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working proxies by protocol and anonymity</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency of the working proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;ountries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Countries with the most working proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Networks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Networks with the most working proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;how:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxies found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working proxies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources over the last scans</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not looked up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>under %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 and more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 proxies in the list, %2 checked, %3 working</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency from, in seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Country</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AS%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No scan is in the history yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan, oldest first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (weak)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>weak</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TViewWidths</name>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free proxy list 10</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
