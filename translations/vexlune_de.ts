<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AppDir</name>
    <message>
        <source>Program directory: %1</source>
        <translation>Programmordner: %1</translation>
    </message>
    <message>
        <source>Program directory %1 is not writable; using %2</source>
        <translation>Der Programmordner %1 ist nicht beschreibbar; verwendet wird %2</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 existiert bereits.
Möchten Sie die Datei ersetzen?</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>by the Vexlune developers</source>
        <translation>von den Entwicklern von Vexlune</translation>
    </message>
    <message>
        <source>README</source>
        <translation>README</translation>
    </message>
    <message>
        <source>Program folder</source>
        <translation>Programmordner</translation>
    </message>
    <message>
        <source>Write a mail about Vexlune</source>
        <translation>Eine E-Mail über Vexlune schreiben</translation>
    </message>
    <message>
        <source>Country data: geo-whois-asn-country, CC0 1.0</source>
        <translation>Länderdaten: geo-whois-asn-country, CC0 1.0</translation>
    </message>
    <message>
        <source>The country database that the update downloads is the ip-location-db project&apos;s geo-whois-asn-country, in the public domain under CC0 1.0.</source>
        <translation>Die Länderdatenbank, die die Aktualisierung herunterlädt, ist geo-whois-asn-country aus dem Projekt ip-location-db, gemeinfrei unter CC0 1.0.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Vexlune %1</source>
        <translation>Vexlune %1</translation>
    </message>
    <message>
        <source>Country data: none found</source>
        <translation>Länderdaten: keine gefunden</translation>
    </message>
    <message>
        <source>No country database was found. Settings can download one: the ip-location-db project&apos;s geo-whois-asn-country, in the public domain under CC0 1.0.</source>
        <translation>Es wurde keine Länderdatenbank gefunden. Die Einstellungen können eine herunterladen: geo-whois-asn-country aus dem Projekt ip-location-db, gemeinfrei unter CC0 1.0.</translation>
    </message>
    <message>
        <source>Country data: %1</source>
        <translation>Länderdaten: %1</translation>
    </message>
    <message>
        <source>The country database in use: %1, read from %2</source>
        <translation>Die verwendete Länderdatenbank: %1, gelesen aus %2</translation>
    </message>
    <message>
        <source>The country database in use: %1, built %2, read from %3</source>
        <translation>Die verwendete Länderdatenbank: %1, erstellt %2, gelesen aus %3</translation>
    </message>
</context>
<context>
    <name>TActions</name>
    <message>
        <source>Check after scan: checking the %1 proxies this scan found that have no verdict yet, whether the list shows them or not</source>
        <translation>Prüfen nach dem Scan: die %1 Proxys werden geprüft, die dieser Scan gefunden hat und die noch kein Ergebnis haben, ob die Liste sie zeigt oder nicht</translation>
    </message>
    <message>
        <source>Cannot start a thread to pick the proxies</source>
        <translation>Es kann kein Thread gestartet werden, der die Proxys auswählt</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten.</translation>
    </message>
</context>
<context>
    <name>TCheckVerdict</name>
    <message>
        <source>refused</source>
        <translation>abgewiesen</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>reset</source>
        <translation>zurückgesetzt</translation>
    </message>
    <message>
        <source>wrong answer</source>
        <translation>falsche Antwort</translation>
    </message>
    <message>
        <source>bad protocol reply</source>
        <translation>ungültige Protokollantwort</translation>
    </message>
    <message>
        <source>needs authentication</source>
        <translation>braucht Anmeldung</translation>
    </message>
    <message>
        <source>denied</source>
        <translation>verweigert</translation>
    </message>
    <message>
        <source>tampered</source>
        <translation>verfälscht</translation>
    </message>
    <message>
        <source>host not found</source>
        <translation>Host nicht gefunden</translation>
    </message>
    <message>
        <source>authentication failed</source>
        <translation>Anmeldung fehlgeschlagen</translation>
    </message>
    <message>
        <source>not a proxy</source>
        <translation>kein Proxy</translation>
    </message>
    <message>
        <source>judge refused</source>
        <translation>vom Prüfserver abgelehnt</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>geschlossen</translation>
    </message>
    <message>
        <source>the echo is not the judge&apos;s own</source>
        <translation>das Echo stammt nicht vom Prüfserver</translation>
    </message>
    <message>
        <source>the echo lacks this check&apos;s token: it is not of this request</source>
        <translation>dem Echo fehlt das Kennzeichen dieser Prüfung: Es gehört nicht zu dieser Anfrage</translation>
    </message>
    <message>
        <source>the site&apos;s certificate through it is not the site&apos;s own</source>
        <translation>das Zertifikat der Website ist über ihn ein anderes als ihr eigenes</translation>
    </message>
    <message>
        <source>two judges saw it exit from different addresses</source>
        <translation>zwei Prüfserver sahen ihn von verschiedenen Adressen austreten</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>transparent</source>
        <translation>transparent</translation>
    </message>
    <message>
        <source>anonymous</source>
        <translation>anonym</translation>
    </message>
    <message>
        <source>elite</source>
        <translation>Elite</translation>
    </message>
    <message>
        <source>working</source>
        <translation>funktioniert</translation>
    </message>
    <message>
        <source> (varies)</source>
        <translation> (wechselnd)</translation>
    </message>
    <message>
        <source>%1 ms, %2</source>
        <translation>%1 ms, %2</translation>
    </message>
    <message>
        <source>, exit %1</source>
        <translation>, Ausgang %1</translation>
    </message>
</context>
<context>
    <name>TColumnChooser</name>
    <message>
        <source>Columns</source>
        <translation>Spalten</translation>
    </message>
</context>
<context>
    <name>TCountryUpdate</name>
    <message>
        <source>The country database %1 knows no country for %2</source>
        <translation>Die Länderdatenbank %1 kennt kein Land für %2</translation>
    </message>
    <message>
        <source>it is larger than %1</source>
        <translation>sie ist größer als %1</translation>
    </message>
    <message>
        <source>no data came for %1 s</source>
        <translation>%1 s lang kamen keine Daten</translation>
    </message>
    <message>
        <source>no connection within %1 s</source>
        <translation>keine Verbindung innerhalb von %1 s</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>kein Speicher mehr frei</translation>
    </message>
    <message>
        <source>the server answered &quot;%1&quot;</source>
        <translation>der Server antwortete „%1“</translation>
    </message>
    <message>
        <source>The file downloaded from %1 is not usable; %2 is left as it was. %3</source>
        <translation>Die von %1 heruntergeladene Datei ist nicht brauchbar; %2 bleibt unverändert. %3</translation>
    </message>
    <message>
        <source>Cannot replace %1: %2</source>
        <translation>%1 kann nicht ersetzt werden: %2</translation>
    </message>
    <message>
        <source>country database</source>
        <translation>Länderdatenbank</translation>
    </message>
    <message>
        <source>Country database updated</source>
        <translation>Länderdatenbank aktualisiert</translation>
    </message>
    <message>
        <source>network database</source>
        <translation>Netzdatenbank</translation>
    </message>
    <message>
        <source>Network database updated</source>
        <translation>Netzdatenbank aktualisiert</translation>
    </message>
    <message>
        <source>Cannot download the %1 from %2: </source>
        <translation>Die %1 kann nicht von %2 geladen werden: </translation>
    </message>
    <message>
        <source>The %1 download was stopped; %2 is left as it was</source>
        <translation>Das Laden der %1 wurde abgebrochen; %2 bleibt, wie es war</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2 (built %3)</source>
        <translation>%1: %2 (erstellt %3)</translation>
    </message>
</context>
<context>
    <name>TFilterBar</name>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>Funktionierend</translation>
    </message>
    <message>
        <source>Not working</source>
        <translation>Nicht funktionierend</translation>
    </message>
    <message>
        <source>Not checked</source>
        <translation>Nicht geprüft</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Beliebig</translation>
    </message>
    <message>
        <source>Search the list (%1)</source>
        <translation>Die Liste durchsuchen (%1)</translation>
    </message>
    <message>
        <source>show %1</source>
        <translation>zeigen: %1</translation>
    </message>
    <message>
        <source>protocol %1</source>
        <translation>Protokoll %1</translation>
    </message>
    <message>
        <source>anonymity %1</source>
        <translation>Anonymität %1</translation>
    </message>
    <message>
        <source>new in this scan</source>
        <translation>neu in diesem Scan</translation>
    </message>
    <message>
        <source>search &quot;%1&quot;</source>
        <translation>Suche „%1“</translation>
    </message>
</context>
<context>
    <name>TFilters</name>
    <message>
        <source>a blank</source>
        <translation>ein Leerzeichen</translation>
    </message>
    <message>
        <source>the port is empty</source>
        <translation>der Port ist leer</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; matches nothing: a port is a number from 1 to 65535</source>
        <translation>der Port „%1“ passt auf nichts: Ein Port ist eine Zahl von 1 bis 65535</translation>
    </message>
    <message>
        <source>the country is empty</source>
        <translation>das Land ist leer</translation>
    </message>
    <message>
        <source>the country &quot;%1&quot; matches nothing: it is not a country code</source>
        <translation>das Land „%1“ passt auf nichts: Es ist kein Ländercode</translation>
    </message>
    <message>
        <source>the domain pattern is empty</source>
        <translation>das Domainmuster ist leer</translation>
    </message>
    <message>
        <source>the domain pattern &quot;%1&quot; matches nothing: host names hold only letters, digits, &quot;.&quot; and &quot;-&quot;, not %2</source>
        <translation>das Domainmuster „%1“ passt auf nichts: Hostnamen enthalten nur Buchstaben, Ziffern, „.“ und „-“, nicht %2</translation>
    </message>
    <message>
        <source>the IP pattern is empty</source>
        <translation>das IP-Muster ist leer</translation>
    </message>
    <message>
        <source>the IP pattern &quot;%1&quot; matches nothing: %2</source>
        <translation>das IP-Muster „%1“ passt auf nichts: %2</translation>
    </message>
    <message>
        <source>Countries are not looked up (&quot;Get countries&quot; is off in the settings), so no proxy has a country: the country allow list hides every proxy.</source>
        <translation>Länder werden nicht ermittelt („Länder ermitteln“ ist in den Einstellungen aus), daher hat kein Proxy ein Land: Die erlaubten Länder blenden jeden Proxy aus.</translation>
    </message>
    <message>
        <source>Countries are not looked up (&quot;Get countries&quot; is off in the settings), so no proxy has a country: the country deny list hides none.</source>
        <translation>Länder werden nicht ermittelt („Länder ermitteln“ ist in den Einstellungen aus), daher hat kein Proxy ein Land: Die verbotenen Länder blenden keinen aus.</translation>
    </message>
</context>
<context>
    <name>TFiltersForm</name>
    <message>
        <source>Filters</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Ports</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Verbieten</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Erlauben</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Countries</source>
        <translation>Länder</translation>
    </message>
    <message>
        <source>Domains</source>
        <translation>Domains</translation>
    </message>
    <message>
        <source>IPs</source>
        <translation>IP-Adressen</translation>
    </message>
    <message>
        <source>Four fields separated by &quot;.&quot;, each &quot;*&quot;, a number from 0 to 255 or a range such as 1-20; or an address with a prefix length, such as 10.0.0.0/8</source>
        <translation>Vier durch „.“ getrennte Felder, jedes „*“, eine Zahl von 0 bis 255 oder ein Bereich wie 1-20; oder eine Adresse mit Präfixlänge wie 10.0.0.0/8</translation>
    </message>
    <message>
        <source>10.0.*.1-20 or 10.0.0.0/8</source>
        <translation>10.0.*.1-20 oder 10.0.0.0/8</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>no country found</source>
        <translation>kein Land gefunden</translation>
    </message>
</context>
<context>
    <name>TFolderFiles</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>TGeoIP</name>
    <message>
        <source>N/A</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Asia/Pacific Region</source>
        <translation>Region Asien/Pazifik</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Andorra</source>
        <translation>Andorra</translation>
    </message>
    <message>
        <source>United Arab Emirates</source>
        <translation>Vereinigte Arabische Emirate</translation>
    </message>
    <message>
        <source>Afghanistan</source>
        <translation>Afghanistan</translation>
    </message>
    <message>
        <source>Antigua and Barbuda</source>
        <translation>Antigua und Barbuda</translation>
    </message>
    <message>
        <source>Anguilla</source>
        <translation>Anguilla</translation>
    </message>
    <message>
        <source>Albania</source>
        <translation>Albanien</translation>
    </message>
    <message>
        <source>Armenia</source>
        <translation>Armenien</translation>
    </message>
    <message>
        <source>Netherlands Antilles</source>
        <translation>Niederländische Antillen</translation>
    </message>
    <message>
        <source>Angola</source>
        <translation>Angola</translation>
    </message>
    <message>
        <source>Antarctica</source>
        <translation>Antarktis</translation>
    </message>
    <message>
        <source>Argentina</source>
        <translation>Argentinien</translation>
    </message>
    <message>
        <source>American Samoa</source>
        <translation>Amerikanisch-Samoa</translation>
    </message>
    <message>
        <source>Austria</source>
        <translation>Österreich</translation>
    </message>
    <message>
        <source>Australia</source>
        <translation>Australien</translation>
    </message>
    <message>
        <source>Aruba</source>
        <translation>Aruba</translation>
    </message>
    <message>
        <source>Azerbaijan</source>
        <translation>Aserbaidschan</translation>
    </message>
    <message>
        <source>Bosnia and Herzegovina</source>
        <translation>Bosnien und Herzegowina</translation>
    </message>
    <message>
        <source>Barbados</source>
        <translation>Barbados</translation>
    </message>
    <message>
        <source>Bangladesh</source>
        <translation>Bangladesch</translation>
    </message>
    <message>
        <source>Belgium</source>
        <translation>Belgien</translation>
    </message>
    <message>
        <source>Burkina Faso</source>
        <translation>Burkina Faso</translation>
    </message>
    <message>
        <source>Bulgaria</source>
        <translation>Bulgarien</translation>
    </message>
    <message>
        <source>Bahrain</source>
        <translation>Bahrain</translation>
    </message>
    <message>
        <source>Burundi</source>
        <translation>Burundi</translation>
    </message>
    <message>
        <source>Benin</source>
        <translation>Benin</translation>
    </message>
    <message>
        <source>Bermuda</source>
        <translation>Bermuda</translation>
    </message>
    <message>
        <source>Brunei Darussalam</source>
        <translation>Brunei Darussalam</translation>
    </message>
    <message>
        <source>Bolivia</source>
        <translation>Bolivien</translation>
    </message>
    <message>
        <source>Brazil</source>
        <translation>Brasilien</translation>
    </message>
    <message>
        <source>Bahamas</source>
        <translation>Bahamas</translation>
    </message>
    <message>
        <source>Bhutan</source>
        <translation>Bhutan</translation>
    </message>
    <message>
        <source>Bouvet Island</source>
        <translation>Bouvetinsel</translation>
    </message>
    <message>
        <source>Botswana</source>
        <translation>Botsuana</translation>
    </message>
    <message>
        <source>Belarus</source>
        <translation>Belarus</translation>
    </message>
    <message>
        <source>Belize</source>
        <translation>Belize</translation>
    </message>
    <message>
        <source>Canada</source>
        <translation>Kanada</translation>
    </message>
    <message>
        <source>Cocos (Keeling) Islands</source>
        <translation>Kokosinseln (Keelinginseln)</translation>
    </message>
    <message>
        <source>Congo, The Democratic Republic of the</source>
        <translation>Kongo, Demokratische Republik</translation>
    </message>
    <message>
        <source>Central African Republic</source>
        <translation>Zentralafrikanische Republik</translation>
    </message>
    <message>
        <source>Congo</source>
        <translation>Kongo</translation>
    </message>
    <message>
        <source>Switzerland</source>
        <translation>Schweiz</translation>
    </message>
    <message>
        <source>Cote d&apos;Ivoire</source>
        <translation>Côte d’Ivoire</translation>
    </message>
    <message>
        <source>Cook Islands</source>
        <translation>Cookinseln</translation>
    </message>
    <message>
        <source>Chile</source>
        <translation>Chile</translation>
    </message>
    <message>
        <source>Cameroon</source>
        <translation>Kamerun</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
    <message>
        <source>Colombia</source>
        <translation>Kolumbien</translation>
    </message>
    <message>
        <source>Costa Rica</source>
        <translation>Costa Rica</translation>
    </message>
    <message>
        <source>Cuba</source>
        <translation>Kuba</translation>
    </message>
    <message>
        <source>Cape Verde</source>
        <translation>Kap Verde</translation>
    </message>
    <message>
        <source>Christmas Island</source>
        <translation>Weihnachtsinsel</translation>
    </message>
    <message>
        <source>Cyprus</source>
        <translation>Zypern</translation>
    </message>
    <message>
        <source>Czech Republic</source>
        <translation>Tschechien</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>Deutschland</translation>
    </message>
    <message>
        <source>Djibouti</source>
        <translation>Dschibuti</translation>
    </message>
    <message>
        <source>Denmark</source>
        <translation>Dänemark</translation>
    </message>
    <message>
        <source>Dominica</source>
        <translation>Dominica</translation>
    </message>
    <message>
        <source>Dominican Republic</source>
        <translation>Dominikanische Republik</translation>
    </message>
    <message>
        <source>Algeria</source>
        <translation>Algerien</translation>
    </message>
    <message>
        <source>Ecuador</source>
        <translation>Ecuador</translation>
    </message>
    <message>
        <source>Estonia</source>
        <translation>Estland</translation>
    </message>
    <message>
        <source>Egypt</source>
        <translation>Ägypten</translation>
    </message>
    <message>
        <source>Western Sahara</source>
        <translation>Westsahara</translation>
    </message>
    <message>
        <source>Eritrea</source>
        <translation>Eritrea</translation>
    </message>
    <message>
        <source>Spain</source>
        <translation>Spanien</translation>
    </message>
    <message>
        <source>Ethiopia</source>
        <translation>Äthiopien</translation>
    </message>
    <message>
        <source>Finland</source>
        <translation>Finnland</translation>
    </message>
    <message>
        <source>Fiji</source>
        <translation>Fidschi</translation>
    </message>
    <message>
        <source>Falkland Islands (Malvinas)</source>
        <translation>Falklandinseln (Malwinen)</translation>
    </message>
    <message>
        <source>Micronesia, Federated States of</source>
        <translation>Mikronesien, Föderierte Staaten von</translation>
    </message>
    <message>
        <source>Faroe Islands</source>
        <translation>Färöer</translation>
    </message>
    <message>
        <source>France</source>
        <translation>Frankreich</translation>
    </message>
    <message>
        <source>France, Metropolitan</source>
        <translation>Frankreich, Mutterland</translation>
    </message>
    <message>
        <source>Gabon</source>
        <translation>Gabun</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>Vereinigtes Königreich</translation>
    </message>
    <message>
        <source>Grenada</source>
        <translation>Grenada</translation>
    </message>
    <message>
        <source>Georgia</source>
        <translation>Georgien</translation>
    </message>
    <message>
        <source>French Guiana</source>
        <translation>Französisch-Guayana</translation>
    </message>
    <message>
        <source>Ghana</source>
        <translation>Ghana</translation>
    </message>
    <message>
        <source>Gibraltar</source>
        <translation>Gibraltar</translation>
    </message>
    <message>
        <source>Greenland</source>
        <translation>Grönland</translation>
    </message>
    <message>
        <source>Gambia</source>
        <translation>Gambia</translation>
    </message>
    <message>
        <source>Guinea</source>
        <translation>Guinea</translation>
    </message>
    <message>
        <source>Guadeloupe</source>
        <translation>Guadeloupe</translation>
    </message>
    <message>
        <source>Equatorial Guinea</source>
        <translation>Äquatorialguinea</translation>
    </message>
    <message>
        <source>Greece</source>
        <translation>Griechenland</translation>
    </message>
    <message>
        <source>South Georgia and the South Sandwich Islands</source>
        <translation>Südgeorgien und die Südlichen Sandwichinseln</translation>
    </message>
    <message>
        <source>Guatemala</source>
        <translation>Guatemala</translation>
    </message>
    <message>
        <source>Guam</source>
        <translation>Guam</translation>
    </message>
    <message>
        <source>Guinea-Bissau</source>
        <translation>Guinea-Bissau</translation>
    </message>
    <message>
        <source>Guyana</source>
        <translation>Guyana</translation>
    </message>
    <message>
        <source>Hong Kong</source>
        <translation>Hongkong</translation>
    </message>
    <message>
        <source>Heard Island and McDonald Islands</source>
        <translation>Heard und McDonaldinseln</translation>
    </message>
    <message>
        <source>Honduras</source>
        <translation>Honduras</translation>
    </message>
    <message>
        <source>Croatia</source>
        <translation>Kroatien</translation>
    </message>
    <message>
        <source>Haiti</source>
        <translation>Haiti</translation>
    </message>
    <message>
        <source>Hungary</source>
        <translation>Ungarn</translation>
    </message>
    <message>
        <source>Indonesia</source>
        <translation>Indonesien</translation>
    </message>
    <message>
        <source>Ireland</source>
        <translation>Irland</translation>
    </message>
    <message>
        <source>Israel</source>
        <translation>Israel</translation>
    </message>
    <message>
        <source>India</source>
        <translation>Indien</translation>
    </message>
    <message>
        <source>British Indian Ocean Territory</source>
        <translation>Britisches Territorium im Indischen Ozean</translation>
    </message>
    <message>
        <source>Iraq</source>
        <translation>Irak</translation>
    </message>
    <message>
        <source>Iran, Islamic Republic of</source>
        <translation>Iran, Islamische Republik</translation>
    </message>
    <message>
        <source>Iceland</source>
        <translation>Island</translation>
    </message>
    <message>
        <source>Italy</source>
        <translation>Italien</translation>
    </message>
    <message>
        <source>Jamaica</source>
        <translation>Jamaika</translation>
    </message>
    <message>
        <source>Jordan</source>
        <translation>Jordanien</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Japan</translation>
    </message>
    <message>
        <source>Kenya</source>
        <translation>Kenia</translation>
    </message>
    <message>
        <source>Kyrgyzstan</source>
        <translation>Kirgisistan</translation>
    </message>
    <message>
        <source>Cambodia</source>
        <translation>Kambodscha</translation>
    </message>
    <message>
        <source>Kiribati</source>
        <translation>Kiribati</translation>
    </message>
    <message>
        <source>Comoros</source>
        <translation>Komoren</translation>
    </message>
    <message>
        <source>Saint Kitts and Nevis</source>
        <translation>St. Kitts und Nevis</translation>
    </message>
    <message>
        <source>Korea, Democratic People&apos;s Republic of</source>
        <translation>Korea, Demokratische Volksrepublik</translation>
    </message>
    <message>
        <source>Korea, Republic of</source>
        <translation>Korea, Republik</translation>
    </message>
    <message>
        <source>Kuwait</source>
        <translation>Kuwait</translation>
    </message>
    <message>
        <source>Cayman Islands</source>
        <translation>Kaimaninseln</translation>
    </message>
    <message>
        <source>Kazakhstan</source>
        <translation>Kasachstan</translation>
    </message>
    <message>
        <source>Lao People&apos;s Democratic Republic</source>
        <translation>Laos, Demokratische Volksrepublik</translation>
    </message>
    <message>
        <source>Lebanon</source>
        <translation>Libanon</translation>
    </message>
    <message>
        <source>Saint Lucia</source>
        <translation>St. Lucia</translation>
    </message>
    <message>
        <source>Liechtenstein</source>
        <translation>Liechtenstein</translation>
    </message>
    <message>
        <source>Sri Lanka</source>
        <translation>Sri Lanka</translation>
    </message>
    <message>
        <source>Liberia</source>
        <translation>Liberia</translation>
    </message>
    <message>
        <source>Lesotho</source>
        <translation>Lesotho</translation>
    </message>
    <message>
        <source>Lithuania</source>
        <translation>Litauen</translation>
    </message>
    <message>
        <source>Luxembourg</source>
        <translation>Luxemburg</translation>
    </message>
    <message>
        <source>Latvia</source>
        <translation>Lettland</translation>
    </message>
    <message>
        <source>Libyan Arab Jamahiriya</source>
        <translation>Libysch-Arabische Dschamahirija</translation>
    </message>
    <message>
        <source>Morocco</source>
        <translation>Marokko</translation>
    </message>
    <message>
        <source>Monaco</source>
        <translation>Monaco</translation>
    </message>
    <message>
        <source>Moldova, Republic of</source>
        <translation>Moldau, Republik</translation>
    </message>
    <message>
        <source>Madagascar</source>
        <translation>Madagaskar</translation>
    </message>
    <message>
        <source>Marshall Islands</source>
        <translation>Marshallinseln</translation>
    </message>
    <message>
        <source>Macedonia</source>
        <translation>Mazedonien</translation>
    </message>
    <message>
        <source>Mali</source>
        <translation>Mali</translation>
    </message>
    <message>
        <source>Myanmar</source>
        <translation>Myanmar</translation>
    </message>
    <message>
        <source>Mongolia</source>
        <translation>Mongolei</translation>
    </message>
    <message>
        <source>Macao</source>
        <translation>Macau</translation>
    </message>
    <message>
        <source>Northern Mariana Islands</source>
        <translation>Nördliche Marianen</translation>
    </message>
    <message>
        <source>Martinique</source>
        <translation>Martinique</translation>
    </message>
    <message>
        <source>Mauritania</source>
        <translation>Mauretanien</translation>
    </message>
    <message>
        <source>Montserrat</source>
        <translation>Montserrat</translation>
    </message>
    <message>
        <source>Malta</source>
        <translation>Malta</translation>
    </message>
    <message>
        <source>Mauritius</source>
        <translation>Mauritius</translation>
    </message>
    <message>
        <source>Maldives</source>
        <translation>Malediven</translation>
    </message>
    <message>
        <source>Malawi</source>
        <translation>Malawi</translation>
    </message>
    <message>
        <source>Mexico</source>
        <translation>Mexiko</translation>
    </message>
    <message>
        <source>Malaysia</source>
        <translation>Malaysia</translation>
    </message>
    <message>
        <source>Mozambique</source>
        <translation>Mosambik</translation>
    </message>
    <message>
        <source>Namibia</source>
        <translation>Namibia</translation>
    </message>
    <message>
        <source>New Caledonia</source>
        <translation>Neukaledonien</translation>
    </message>
    <message>
        <source>Niger</source>
        <translation>Niger</translation>
    </message>
    <message>
        <source>Norfolk Island</source>
        <translation>Norfolkinsel</translation>
    </message>
    <message>
        <source>Nigeria</source>
        <translation>Nigeria</translation>
    </message>
    <message>
        <source>Nicaragua</source>
        <translation>Nicaragua</translation>
    </message>
    <message>
        <source>Netherlands</source>
        <translation>Niederlande</translation>
    </message>
    <message>
        <source>Norway</source>
        <translation>Norwegen</translation>
    </message>
    <message>
        <source>Nepal</source>
        <translation>Nepal</translation>
    </message>
    <message>
        <source>Nauru</source>
        <translation>Nauru</translation>
    </message>
    <message>
        <source>Niue</source>
        <translation>Niue</translation>
    </message>
    <message>
        <source>New Zealand</source>
        <translation>Neuseeland</translation>
    </message>
    <message>
        <source>Oman</source>
        <translation>Oman</translation>
    </message>
    <message>
        <source>Panama</source>
        <translation>Panama</translation>
    </message>
    <message>
        <source>Peru</source>
        <translation>Peru</translation>
    </message>
    <message>
        <source>French Polynesia</source>
        <translation>Französisch-Polynesien</translation>
    </message>
    <message>
        <source>Papua New Guinea</source>
        <translation>Papua-Neuguinea</translation>
    </message>
    <message>
        <source>Philippines</source>
        <translation>Philippinen</translation>
    </message>
    <message>
        <source>Pakistan</source>
        <translation>Pakistan</translation>
    </message>
    <message>
        <source>Poland</source>
        <translation>Polen</translation>
    </message>
    <message>
        <source>Saint Pierre and Miquelon</source>
        <translation>St. Pierre und Miquelon</translation>
    </message>
    <message>
        <source>Pitcairn</source>
        <translation>Pitcairninseln</translation>
    </message>
    <message>
        <source>Puerto Rico</source>
        <translation>Puerto Rico</translation>
    </message>
    <message>
        <source>Palestinian Territory, Occupied</source>
        <translation>Palästinensische Gebiete, besetzte</translation>
    </message>
    <message>
        <source>Portugal</source>
        <translation>Portugal</translation>
    </message>
    <message>
        <source>Palau</source>
        <translation>Palau</translation>
    </message>
    <message>
        <source>Paraguay</source>
        <translation>Paraguay</translation>
    </message>
    <message>
        <source>Qatar</source>
        <translation>Katar</translation>
    </message>
    <message>
        <source>Reunion</source>
        <translation>Réunion</translation>
    </message>
    <message>
        <source>Romania</source>
        <translation>Rumänien</translation>
    </message>
    <message>
        <source>Russian Federation</source>
        <translation>Russische Föderation</translation>
    </message>
    <message>
        <source>Rwanda</source>
        <translation>Ruanda</translation>
    </message>
    <message>
        <source>Saudi Arabia</source>
        <translation>Saudi-Arabien</translation>
    </message>
    <message>
        <source>Solomon Islands</source>
        <translation>Salomonen</translation>
    </message>
    <message>
        <source>Seychelles</source>
        <translation>Seychellen</translation>
    </message>
    <message>
        <source>Sudan</source>
        <translation>Sudan</translation>
    </message>
    <message>
        <source>Sweden</source>
        <translation>Schweden</translation>
    </message>
    <message>
        <source>Singapore</source>
        <translation>Singapur</translation>
    </message>
    <message>
        <source>Saint Helena</source>
        <translation>St. Helena</translation>
    </message>
    <message>
        <source>Slovenia</source>
        <translation>Slowenien</translation>
    </message>
    <message>
        <source>Svalbard and Jan Mayen</source>
        <translation>Svalbard und Jan Mayen</translation>
    </message>
    <message>
        <source>Slovakia</source>
        <translation>Slowakei</translation>
    </message>
    <message>
        <source>Sierra Leone</source>
        <translation>Sierra Leone</translation>
    </message>
    <message>
        <source>San Marino</source>
        <translation>San Marino</translation>
    </message>
    <message>
        <source>Senegal</source>
        <translation>Senegal</translation>
    </message>
    <message>
        <source>Somalia</source>
        <translation>Somalia</translation>
    </message>
    <message>
        <source>Suriname</source>
        <translation>Suriname</translation>
    </message>
    <message>
        <source>Sao Tome and Principe</source>
        <translation>São Tomé und Príncipe</translation>
    </message>
    <message>
        <source>El Salvador</source>
        <translation>El Salvador</translation>
    </message>
    <message>
        <source>Syrian Arab Republic</source>
        <translation>Syrien, Arabische Republik</translation>
    </message>
    <message>
        <source>Swaziland</source>
        <translation>Swasiland</translation>
    </message>
    <message>
        <source>Turks and Caicos Islands</source>
        <translation>Turks- und Caicosinseln</translation>
    </message>
    <message>
        <source>Chad</source>
        <translation>Tschad</translation>
    </message>
    <message>
        <source>French Southern Territories</source>
        <translation>Französische Süd- und Antarktisgebiete</translation>
    </message>
    <message>
        <source>Togo</source>
        <translation>Togo</translation>
    </message>
    <message>
        <source>Thailand</source>
        <translation>Thailand</translation>
    </message>
    <message>
        <source>Tajikistan</source>
        <translation>Tadschikistan</translation>
    </message>
    <message>
        <source>Tokelau</source>
        <translation>Tokelau</translation>
    </message>
    <message>
        <source>Turkmenistan</source>
        <translation>Turkmenistan</translation>
    </message>
    <message>
        <source>Tunisia</source>
        <translation>Tunesien</translation>
    </message>
    <message>
        <source>Tonga</source>
        <translation>Tonga</translation>
    </message>
    <message>
        <source>East Timor</source>
        <translation>Osttimor</translation>
    </message>
    <message>
        <source>Turkey</source>
        <translation>Türkei</translation>
    </message>
    <message>
        <source>Trinidad and Tobago</source>
        <translation>Trinidad und Tobago</translation>
    </message>
    <message>
        <source>Tuvalu</source>
        <translation>Tuvalu</translation>
    </message>
    <message>
        <source>Taiwan</source>
        <translation>Taiwan</translation>
    </message>
    <message>
        <source>Tanzania, United Republic of</source>
        <translation>Tansania, Vereinigte Republik</translation>
    </message>
    <message>
        <source>Ukraine</source>
        <translation>Ukraine</translation>
    </message>
    <message>
        <source>Uganda</source>
        <translation>Uganda</translation>
    </message>
    <message>
        <source>United States Minor Outlying Islands</source>
        <translation>Amerikanische Überseeinseln</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Vereinigte Staaten</translation>
    </message>
    <message>
        <source>Uruguay</source>
        <translation>Uruguay</translation>
    </message>
    <message>
        <source>Uzbekistan</source>
        <translation>Usbekistan</translation>
    </message>
    <message>
        <source>Holy See (Vatican City State)</source>
        <translation>Heiliger Stuhl (Vatikanstadt)</translation>
    </message>
    <message>
        <source>Saint Vincent and the Grenadines</source>
        <translation>St. Vincent und die Grenadinen</translation>
    </message>
    <message>
        <source>Venezuela</source>
        <translation>Venezuela</translation>
    </message>
    <message>
        <source>Virgin Islands, British</source>
        <translation>Britische Jungferninseln</translation>
    </message>
    <message>
        <source>Virgin Islands, U.S.</source>
        <translation>Amerikanische Jungferninseln</translation>
    </message>
    <message>
        <source>Vietnam</source>
        <translation>Vietnam</translation>
    </message>
    <message>
        <source>Vanuatu</source>
        <translation>Vanuatu</translation>
    </message>
    <message>
        <source>Wallis and Futuna</source>
        <translation>Wallis und Futuna</translation>
    </message>
    <message>
        <source>Samoa</source>
        <translation>Samoa</translation>
    </message>
    <message>
        <source>Yemen</source>
        <translation>Jemen</translation>
    </message>
    <message>
        <source>Mayotte</source>
        <translation>Mayotte</translation>
    </message>
    <message>
        <source>Yugoslavia</source>
        <translation>Jugoslawien</translation>
    </message>
    <message>
        <source>South Africa</source>
        <translation>Südafrika</translation>
    </message>
    <message>
        <source>Zambia</source>
        <translation>Sambia</translation>
    </message>
    <message>
        <source>Zaire</source>
        <translation>Zaire</translation>
    </message>
    <message>
        <source>Zimbabwe</source>
        <translation>Simbabwe</translation>
    </message>
    <message>
        <source>Anonymous Proxy</source>
        <translation>Anonymer Proxy</translation>
    </message>
    <message>
        <source>Satellite Provider</source>
        <translation>Satellitenanbieter</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Andere</translation>
    </message>
</context>
<context>
    <name>THistory</name>
    <message>
        <source>The history is not kept: %1: %2. The program goes on without it.</source>
        <translation>Der Verlauf wird nicht geführt: %1: %2. Das Programm arbeitet ohne ihn weiter.</translation>
    </message>
    <message>
        <source>it cannot be read</source>
        <translation>er ist nicht lesbar</translation>
    </message>
    <message>
        <source>The history %1 cannot be read: %2</source>
        <translation>Der Verlauf %1 ist nicht lesbar: %2</translation>
    </message>
</context>
<context>
    <name>TIPMask</name>
    <message>
        <source>the pattern is empty</source>
        <translation>das Muster ist leer</translation>
    </message>
    <message>
        <source>it is not four fields separated by &quot;.&quot;, each &quot;*&quot;, a number from 0 to 255 or a range such as 1-20, nor an address with a prefix length such as 10.0.0.0/8</source>
        <translation>es sind nicht vier durch „.“ getrennte Felder, jedes „*“, eine Zahl von 0 bis 255 oder ein Bereich wie 1-20, und auch keine Adresse mit Präfixlänge wie 10.0.0.0/8</translation>
    </message>
    <message>
        <source>the prefix length %1 is above 32</source>
        <translation>die Präfixlänge %1 ist größer als 32</translation>
    </message>
</context>
<context>
    <name>TLogForm</name>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Filter the list</source>
        <translation>Die Liste filtern</translation>
    </message>
    <message>
        <source>Sho&amp;w:</source>
        <translation>An&amp;zeigen:</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Pr&amp;otocol:</source>
        <translation>Pr&amp;otokoll:</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>A&amp;nonymity:</source>
        <translation>A&amp;nonymität:</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>Anonymität</translation>
    </message>
    <message>
        <source>New in &amp;this scan</source>
        <translation>Ne&amp;u in diesem Scan</translation>
    </message>
    <message>
        <source>New in this scan</source>
        <translation>Neu in diesem Scan</translation>
    </message>
    <message>
        <source>Only the proxies that no earlier scan found</source>
        <translation>Nur die Proxys, die kein früherer Scan gefunden hat</translation>
    </message>
    <message>
        <source>Sea&amp;rch:</source>
        <translation>Su&amp;chen:</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Host, port, country or exit</source>
        <translation>Host, Port, Land oder Ausgang</translation>
    </message>
    <message>
        <source>Active filters</source>
        <translation>Aktive Filter</translation>
    </message>
    <message>
        <source>C&amp;lear view filter</source>
        <translation>Ansichtsfilter &amp;leeren</translation>
    </message>
    <message>
        <source>Show every row the filters file allows</source>
        <translation>Jede Zeile zeigen, die die Filterdatei erlaubt</translation>
    </message>
    <message>
        <source>F&amp;ilters...</source>
        <translation>&amp;Filter...</translation>
    </message>
    <message>
        <source>Change or clear the filters of the filters file</source>
        <translation>Die Filter der Filterdatei ändern oder leeren</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Sources</source>
        <translation>&amp;Quellen</translation>
    </message>
    <message>
        <source>S&amp;can</source>
        <translation>&amp;Scan</translation>
    </message>
    <message>
        <source>Chec&amp;k</source>
        <translation>P&amp;rüfen</translation>
    </message>
    <message>
        <source>&amp;Proxies</source>
        <translation>&amp;Proxys</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>S&amp;ettings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Tool bar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>S&amp;tatistics</source>
        <translation>&amp;Statistik</translation>
    </message>
    <message>
        <source>Pictures of the proxies in the list</source>
        <translation>Diagramme der Proxys in der Liste</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>&amp;Protokoll</translation>
    </message>
    <message>
        <source>Enable/disable log window</source>
        <translation>Protokollfenster ein-/ausblenden</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <source>Add &amp;section...</source>
        <translation>&amp;Abschnitt hinzufügen...</translation>
    </message>
    <message>
        <source>Add section</source>
        <translation>Abschnitt hinzufügen</translation>
    </message>
    <message>
        <source>Shift+Z</source>
        <translation>Shift+Z</translation>
    </message>
    <message>
        <source>Add &amp;url...</source>
        <translation>&amp;URL hinzufügen...</translation>
    </message>
    <message>
        <source>Add url</source>
        <translation>URL hinzufügen</translation>
    </message>
    <message>
        <source>Shift+X</source>
        <translation>Shift+X</translation>
    </message>
    <message>
        <source>Add u&amp;rls...</source>
        <translation>U&amp;RLs hinzufügen...</translation>
    </message>
    <message>
        <source>Add urls</source>
        <translation>URLs hinzufügen</translation>
    </message>
    <message>
        <source>Shift+V</source>
        <translation>Shift+V</translation>
    </message>
    <message>
        <source>Add &amp;file...</source>
        <translation>&amp;Datei hinzufügen...</translation>
    </message>
    <message>
        <source>Add file</source>
        <translation>Datei hinzufügen</translation>
    </message>
    <message>
        <source>Shift+C</source>
        <translation>Shift+C</translation>
    </message>
    <message>
        <source>Add f&amp;iles...</source>
        <translation>Dateie&amp;n hinzufügen...</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Shift+B</source>
        <translation>Shift+B</translation>
    </message>
    <message>
        <source>&amp;Edit...</source>
        <translation>&amp;Bearbeiten...</translation>
    </message>
    <message>
        <source>Edit source</source>
        <translation>Quelle bearbeiten</translation>
    </message>
    <message>
        <source>F2</source>
        <translation>F2</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Delete source(s)</source>
        <translation>Quelle(n) löschen</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>&amp;New list</source>
        <translation>&amp;Neue Liste</translation>
    </message>
    <message>
        <source>New sources-list</source>
        <translation>Neue Quellenliste</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Öffnen...</translation>
    </message>
    <message>
        <source>Open sources-list</source>
        <translation>Quellenliste öffnen</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Save...</source>
        <translation>&amp;Speichern...</translation>
    </message>
    <message>
        <source>Save sources-list</source>
        <translation>Quellenliste speichern</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation>&amp;Importieren...</translation>
    </message>
    <message>
        <source>Import sources-list</source>
        <translation>Quellenliste importieren</translation>
    </message>
    <message>
        <source>Ctrl+I</source>
        <translation>Ctrl+I</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>E&amp;xportieren...</translation>
    </message>
    <message>
        <source>Export sources-list</source>
        <translation>Quellenliste exportieren</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>Scan &amp;checked</source>
        <translation>An&amp;gehakte scannen</translation>
    </message>
    <message>
        <source>Start checked-sources scan</source>
        <translation>Scan der angehakten Quellen starten</translation>
    </message>
    <message>
        <source>Scan s&amp;elected</source>
        <translation>Ausge&amp;wählte scannen</translation>
    </message>
    <message>
        <source>Start selected-sources scan</source>
        <translation>Scan der ausgewählten Quellen starten</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>Return</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pausieren</translation>
    </message>
    <message>
        <source>Pause scan</source>
        <translation>Scan pausieren</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>Stop scan</source>
        <translation>Scan stoppen</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>Ü&amp;ber...</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Alt+X</source>
        <translation>Alt+X</translation>
    </message>
    <message>
        <source>Save proxies</source>
        <translation>Proxys speichern</translation>
    </message>
    <message>
        <source>Shift+Ctrl+S</source>
        <translation>Shift+Ctrl+S</translation>
    </message>
    <message>
        <source>Save se&amp;lected...</source>
        <translation>Ausgewählte spei&amp;chern...</translation>
    </message>
    <message>
        <source>Save selected proxies</source>
        <translation>Ausgewählte Proxys speichern</translation>
    </message>
    <message>
        <source>Ctrl+Alt+S</source>
        <translation>Ctrl+Alt+S</translation>
    </message>
    <message>
        <source>&amp;Copy to clipboard</source>
        <translation>In die &amp;Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Copy to clipboard</source>
        <translation>In die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>&amp;Filters...</source>
        <translation>&amp;Filter...</translation>
    </message>
    <message>
        <source>Filters settings</source>
        <translation>Filtereinstellungen</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>Select &amp;weak sources</source>
        <translation>&amp;Schwache Quellen auswählen</translation>
    </message>
    <message>
        <source>Select the sources with nothing new or failing in their last scans</source>
        <translation>Die Quellen auswählen, die in ihren letzten Scans nichts Neues fanden oder fehlschlugen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+W</source>
        <translation>Ctrl+Shift+W</translation>
    </message>
    <message>
        <source>Check again the proxies that &amp;worked before</source>
        <translation>Die zuvor funktionierenden Proxys &amp;erneut prüfen</translation>
    </message>
    <message>
        <source>Check the proxies that worked within the kept period</source>
        <translation>Die Proxys prüfen, die innerhalb der Aufbewahrungszeit funktioniert haben</translation>
    </message>
    <message>
        <source>Check &amp;all</source>
        <translation>&amp;Alle prüfen</translation>
    </message>
    <message>
        <source>Check the proxies shown</source>
        <translation>Die gezeigten Proxys prüfen</translation>
    </message>
    <message>
        <source>Ctrl+K</source>
        <translation>Ctrl+K</translation>
    </message>
    <message>
        <source>Check &amp;selected</source>
        <translation>Ausge&amp;wählte prüfen</translation>
    </message>
    <message>
        <source>Check the selected proxies</source>
        <translation>Die ausgewählten Proxys prüfen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+K</source>
        <translation>Ctrl+Shift+K</translation>
    </message>
    <message>
        <source>S&amp;top checking</source>
        <translation>Prüfen s&amp;toppen</translation>
    </message>
    <message>
        <source>Stop checking, keeping the verdicts received</source>
        <translation>Das Prüfen stoppen; die erhaltenen Ergebnisse bleiben</translation>
    </message>
    <message>
        <source>Ctrl+.</source>
        <translation>Ctrl+.</translation>
    </message>
    <message>
        <source>Check after &amp;scan</source>
        <translation>Nach dem Sca&amp;n prüfen</translation>
    </message>
    <message>
        <source>Check the new proxies when a scan ends</source>
        <translation>Die neuen Proxys prüfen, wenn ein Scan endet</translation>
    </message>
    <message>
        <source>Ctrl+Shift+A</source>
        <translation>Ctrl+Shift+A</translation>
    </message>
    <message>
        <source>Ser&amp;ve working proxies</source>
        <translation>Funktionierende Proxys &amp;bereitstellen</translation>
    </message>
    <message>
        <source>Serve the working proxies as one local proxy that rotates over them</source>
        <translation>Die funktionierenden Proxys als einen lokalen Proxy bereitstellen, der zwischen ihnen wechselt</translation>
    </message>
    <message>
        <source>Vexlune %1</source>
        <translation>Vexlune %1</translation>
    </message>
    <message>
        <source>Vexlune</source>
        <translation>Vexlune</translation>
    </message>
    <message>
        <source>%1

Vexlune starts with the default settings and leaves the file as it is until you save the settings.</source>
        <translation>%1

Vexlune startet mit den Standardeinstellungen und lässt die Datei unverändert, bis Sie die Einstellungen speichern.</translation>
    </message>
    <message>
        <source>%1

Vexlune starts with the default settings.</source>
        <translation>%1

Vexlune startet mit den Standardeinstellungen.</translation>
    </message>
    <message>
        <source>More tool bar commands</source>
        <translation>Weitere Befehle der Werkzeugleiste</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message numerus="yes">
        <source>allow %n port(s)</source>
        <translation>
            <numerusform>%n Port erlauben</numerusform>
            <numerusform>%n Ports erlauben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n port(s)</source>
        <translation>
            <numerusform>%n Port verbieten</numerusform>
            <numerusform>%n Ports verbieten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n country(ies)</source>
        <translation>
            <numerusform>%n Land erlauben</numerusform>
            <numerusform>%n Länder erlauben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n country(ies)</source>
        <translation>
            <numerusform>%n Land verbieten</numerusform>
            <numerusform>%n Länder verbieten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n domain pattern(s)</source>
        <translation>
            <numerusform>%n Domainmuster erlauben</numerusform>
            <numerusform>%n Domainmuster erlauben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n domain pattern(s)</source>
        <translation>
            <numerusform>%n Domainmuster verbieten</numerusform>
            <numerusform>%n Domainmuster verbieten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>allow %n IP pattern(s)</source>
        <translation>
            <numerusform>%n IP-Muster erlauben</numerusform>
            <numerusform>%n IP-Muster erlauben</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>deny %n IP pattern(s)</source>
        <translation>
            <numerusform>%n IP-Muster verbieten</numerusform>
            <numerusform>%n IP-Muster verbieten</numerusform>
        </translation>
    </message>
    <message>
        <source>view filter: %1</source>
        <translation>Ansichtsfilter: %1</translation>
    </message>
    <message>
        <source>filters file: %1</source>
        <translation>Filterdatei: %1</translation>
    </message>
    <message>
        <source>Filters on: %1. The list shows %2 of %3 proxies found.</source>
        <translation>Filter aktiv: %1. Die Liste zeigt %2 von %3 gefundenen Proxys.</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>Der Verlauf kann nicht gelesen werden: %1</translation>
    </message>
    <message numerus="yes">
        <source>None of the proxies in the list worked in the last %n day(s).</source>
        <translation>
            <numerusform>Keiner der Proxys in der Liste hat am letzten Tag funktioniert.</numerusform>
            <numerusform>Keiner der Proxys in der Liste hat in den letzten %n Tagen funktioniert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>No source is weak: each found something new in its last %n scan(s), and none failed that many times in a row.</source>
        <translation>
            <numerusform>Keine Quelle ist schwach: Jede hat in ihrem letzten Scan etwas Neues gefunden, und keine ist so oft nacheinander fehlgeschlagen.</numerusform>
            <numerusform>Keine Quelle ist schwach: Jede hat in ihren letzten %n Scans etwas Neues gefunden, und keine ist so oft nacheinander fehlgeschlagen.</numerusform>
        </translation>
    </message>
    <message>
        <source>Sources list (*.vxs)</source>
        <translation>Quellenliste (*.vxs)</translation>
    </message>
    <message>
        <source>Sources list (*.txt)</source>
        <translation>Quellenliste (*.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Add list</source>
        <translation>Liste hinzufügen</translation>
    </message>
    <message>
        <source>Save list</source>
        <translation>Liste speichern</translation>
    </message>
    <message>
        <source>Import list</source>
        <translation>Liste importieren</translation>
    </message>
    <message>
        <source>Export list</source>
        <translation>Liste exportieren</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Textdateien (*.txt)</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>JSON-Dateien (*.json)</translation>
    </message>
    <message>
        <source>One file per protocol (http.txt https.txt socks4.txt socks5.txt)</source>
        <translation>Eine Datei je Protokoll (http.txt https.txt socks4.txt socks5.txt)</translation>
    </message>
    <message>
        <source>Exit confirmation</source>
        <translation>Beenden bestätigen</translation>
    </message>
    <message>
        <source>Do you realy want to exit and stoping scan?</source>
        <translation>Wollen Sie wirklich beenden und den Scan stoppen?</translation>
    </message>
    <message numerus="yes">
        <source>Save proxies: the %n row(s) the filter shows</source>
        <translation>
            <numerusform>Proxys speichern: die eine Zeile, die der Filter zeigt</numerusform>
            <numerusform>Proxys speichern: die %n Zeilen, die der Filter zeigt</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved %1 in %2, one file per protocol</source>
        <translation>%1 in %2 gespeichert, eine Datei je Protokoll</translation>
    </message>
    <message>
        <source>CSV</source>
        <translation>CSV</translation>
    </message>
    <message>
        <source>JSON</source>
        <translation>JSON</translation>
    </message>
    <message>
        <source>text, host:port lines</source>
        <translation>Text, Zeilen host:port</translation>
    </message>
    <message>
        <source>Saved %1 to %2 (%3)</source>
        <translation>%1 in %2 gespeichert (%3)</translation>
    </message>
    <message>
        <source>1 proxy</source>
        <translation>1 Proxy</translation>
    </message>
    <message>
        <source>%1 proxies</source>
        <translation>%1 Proxys</translation>
    </message>
    <message>
        <source>Copied %1 to the clipboard (text, host:port lines)</source>
        <translation>%1 in die Zwischenablage kopiert (Text, Zeilen host:port)</translation>
    </message>
    <message>
        <source>Check &amp;all: the one row shown</source>
        <translation>&amp;Alle prüfen: die eine gezeigte Zeile</translation>
    </message>
    <message>
        <source>Check &amp;all %1 rows shown</source>
        <translation>&amp;Alle %1 gezeigten Zeilen prüfen</translation>
    </message>
    <message>
        <source>Check the one row the view filter shows</source>
        <translation>Die eine Zeile prüfen, die der Ansichtsfilter zeigt</translation>
    </message>
    <message>
        <source>Check the %1 rows the view filter shows</source>
        <translation>Die %1 Zeilen prüfen, die der Ansichtsfilter zeigt</translation>
    </message>
    <message>
        <source>Checking the rows shown: %1; the view filter leaves out %2 more</source>
        <translation>Die gezeigten Zeilen werden geprüft: %1; der Ansichtsfilter lässt %2 weitere aus</translation>
    </message>
    <message>
        <source>Checking all rows shown: %1</source>
        <translation>Alle gezeigten Zeilen werden geprüft: %1</translation>
    </message>
    <message>
        <source>%1 could not be read, so whether the log is shown is not saved. The file is left as it is until you save the settings.</source>
        <translation>%1 konnte nicht gelesen werden, daher wird nicht gespeichert, ob das Protokoll gezeigt wird. Die Datei bleibt unverändert, bis Sie die Einstellungen speichern.</translation>
    </message>
    <message>
        <source>No sources yet.

Add a web address: Sources, Add url (%1)
Add a file: Sources, Add file (%2)
Open a list: File, Open (%3)

Files and web addresses can also be dropped here.</source>
        <translation>Noch keine Quellen.

Eine Webadresse hinzufügen: Quellen, URL hinzufügen (%1)
Eine Datei hinzufügen: Quellen, Datei hinzufügen (%2)
Eine Liste öffnen: Datei, Öffnen (%3)

Dateien und Webadressen lassen sich auch hier ablegen.</translation>
    </message>
    <message>
        <source>%1[*] - %2</source>
        <translation>%1[*] - %2</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Paused - %1</source>
        <translation>Pausiert - %1</translation>
    </message>
    <message>
        <source>The sources list has changes that are not saved.

Save them?</source>
        <translation>Die Quellenliste hat ungespeicherte Änderungen.

Sollen sie gespeichert werden?</translation>
    </message>
    <message>
        <source>The sources list %1 has changes that are not saved.

Save them?</source>
        <translation>Die Quellenliste %1 hat ungespeicherte Änderungen.

Sollen sie gespeichert werden?</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Ungespeicherte Änderungen</translation>
    </message>
    <message>
        <source>The sources list could not be saved to %1.</source>
        <translation>Die Quellenliste konnte nicht in %1 gespeichert werden.</translation>
    </message>
    <message>
        <source>Import confirmation</source>
        <translation>Import bestätigen</translation>
    </message>
    <message>
        <source>Every line of %1 is a bare host:port: it lists proxies, not sources. A scan would contact each of these proxies as a web page.

Import it as a sources list anyway?</source>
        <translation>Jede Zeile von %1 ist ein bloßes host:port: Die Datei listet Proxys auf, keine Quellen. Ein Scan würde jeden dieser Proxys als Webseite abrufen.

Trotzdem als Quellenliste importieren?</translation>
    </message>
    <message>
        <source>Lines of &apos;%1&apos; skipped, being neither web addresses nor existing files: %2; the first %3 follow</source>
        <translation>Zeilen von „%1“ übersprungen, weil sie weder Webadressen noch vorhandene Dateien sind: %2; die ersten %3 folgen</translation>
    </message>
    <message>
        <source>Lines of &apos;%1&apos; skipped, being neither web addresses nor existing files: %2</source>
        <translation>Zeilen von „%1“ übersprungen, weil sie weder Webadressen noch vorhandene Dateien sind: %2</translation>
    </message>
    <message>
        <source>Line %1 skipped, &quot;%2&quot;: %3</source>
        <translation>Zeile %1 übersprungen, „%2“: %3</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; added to the sources-list</source>
        <translation>Datei „%1“ zur Quellenliste hinzugefügt</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; is not valid sources-list</source>
        <translation>Datei „%1“ ist keine gültige Quellenliste</translation>
    </message>
    <message>
        <source>The sources list %1 no longer exists. It was removed from the recent lists.</source>
        <translation>Die Quellenliste %1 existiert nicht mehr. Sie wurde aus den zuletzt benutzten Listen entfernt.</translation>
    </message>
    <message>
        <source>The last sources list %1 no longer exists. It was removed from the recent lists.</source>
        <translation>Die letzte Quellenliste %1 existiert nicht mehr. Sie wurde aus den zuletzt benutzten Listen entfernt.</translation>
    </message>
    <message>
        <source>Not added from the drop, neither an existing file nor a web address by the address rule: %1</source>
        <translation>Aus dem Ablegen nicht hinzugefügt, weder eine vorhandene Datei noch eine Webadresse nach der Adressregel: %1</translation>
    </message>
    <message>
        <source>Resume scan</source>
        <translation>Scan fortsetzen</translation>
    </message>
    <message>
        <source>&amp;Resume scan</source>
        <translation>Scan &amp;fortsetzen</translation>
    </message>
    <message>
        <source>&amp;Pause scan</source>
        <translation>Scan &amp;pausieren</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Check internet connection</source>
        <translation>Internetverbindung prüfen</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>The internet connection check could not reach
%1

The scan did not start, so no source was scanned.

To scan without this check (offline, or only files), turn off &quot;%2&quot; in Settings (%3).</source>
        <translation>Die Prüfung der Internetverbindung konnte
%1
nicht erreichen.

Der Scan wurde nicht gestartet, keine Quelle wurde gescannt.

Um ohne diese Prüfung zu scannen (offline oder nur Dateien), schalten Sie „%2“ in den Einstellungen (%3) aus.</translation>
    </message>
    <message>
        <source>Connection check failed</source>
        <translation>Verbindungsprüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Open &amp;Settings...</source>
        <translation>&amp;Einstellungen öffnen...</translation>
    </message>
    <message>
        <source>None of the proxies in the list works: check them first.</source>
        <translation>Keiner der Proxys in der Liste funktioniert: Prüfen Sie sie zuerst.</translation>
    </message>
    <message>
        <source>The working proxies cannot be served: %1</source>
        <translation>Die funktionierenden Proxys können nicht bereitgestellt werden: %1</translation>
    </message>
    <message>
        <source>Delete confirmation</source>
        <translation>Löschen bestätigen</translation>
    </message>
    <message>
        <source>Do you really delete this source(s)?</source>
        <translation>Wollen Sie diese Quelle(n) wirklich löschen?</translation>
    </message>
    <message>
        <source>&amp;ASN or network:</source>
        <translation>ASN oder Ne&amp;tz:</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netz</translation>
    </message>
    <message>
        <source>Organisation or AS1234</source>
        <translation>Organisation oder AS1234</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Save &amp;as...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>Save sources-list as another file</source>
        <translation>Quellenliste unter einem anderen Namen speichern</translation>
    </message>
    <message>
        <source>A&amp;dd list...</source>
        <translation>Liste &amp;hinzufügen...</translation>
    </message>
    <message>
        <source>Add a sources-list to the tree</source>
        <translation>Eine Quellenliste zum Baum hinzufügen</translation>
    </message>
    <message>
        <source>Ctrl+Shift+O</source>
        <translation>Ctrl+Shift+O</translation>
    </message>
    <message>
        <source>Delete the selected proxies from the list</source>
        <translation>Die ausgewählten Proxys aus der Liste löschen</translation>
    </message>
    <message>
        <source>Remove &amp;not working</source>
        <translation>&amp;Nicht funktionierende entfernen</translation>
    </message>
    <message>
        <source>Remove the checked proxies that do not work</source>
        <translation>Die geprüften Proxys entfernen, die nicht funktionieren</translation>
    </message>
    <message>
        <source>Clea&amp;r list</source>
        <translation>Liste l&amp;eeren</translation>
    </message>
    <message>
        <source>Remove every proxy from the list</source>
        <translation>Alle Proxys aus der Liste entfernen</translation>
    </message>
    <message numerus="yes">
        <source>Countries looked up again: %n proxies changed</source>
        <translation>
            <numerusform>Länder neu nachgeschlagen: %n Proxy geändert</numerusform>
            <numerusform>Länder neu nachgeschlagen: %n Proxys geändert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n proxies of the last scan brought back from the history</source>
        <translation>
            <numerusform>%n Proxy des letzten Scans aus dem Verlauf zurückgeholt</numerusform>
            <numerusform>%n Proxys des letzten Scans aus dem Verlauf zurückgeholt</numerusform>
        </translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
    <message numerus="yes">
        <source>Remove all %n proxies from the list?</source>
        <translation>
            <numerusform>Den %n Proxy aus der Liste entfernen?</numerusform>
            <numerusform>Alle %n Proxys aus der Liste entfernen?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n proxies removed from the list</source>
        <translation>
            <numerusform>%n Proxy aus der Liste entfernt</numerusform>
            <numerusform>%n Proxys aus der Liste entfernt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n proxies</source>
        <translation>
            <numerusform>%n Proxy</numerusform>
            <numerusform>%n Proxys</numerusform>
        </translation>
    </message>
    <message>
        <source>The list holds %1, %2 of them checked, that are not saved.

Save them?</source>
        <translation>Die Liste enthält %1 (davon %2 geprüft), die nicht gespeichert sind.

Jetzt speichern?</translation>
    </message>
    <message>
        <source>The list holds %1 that are not saved.

Save them?</source>
        <translation>Die Liste enthält %1, die nicht gespeichert sind.

Jetzt speichern?</translation>
    </message>
    <message>
        <source>Unsaved proxies</source>
        <translation>Nicht gespeicherte Proxys</translation>
    </message>
    <message>
        <source>Open list</source>
        <translation>Liste öffnen</translation>
    </message>
    <message numerus="yes">
        <source>%n line(s) of &apos;%1&apos; skipped, being sources the tree holds already</source>
        <translation>
            <numerusform>%n Zeile von &apos;%1&apos; übersprungen: Quelle ist schon im Baum</numerusform>
            <numerusform>%n Zeilen von &apos;%1&apos; übersprungen: Quellen sind schon im Baum</numerusform>
        </translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no sources list; it was not opened</source>
        <translation>&apos;%1&apos; ist keine Quellenliste; sie wurde nicht geöffnet</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was not opened: a scan is running</source>
        <translation>&apos;%1&apos; wurde nicht geöffnet: ein Scan läuft</translation>
    </message>
    <message>
        <source>File &apos;%1&apos; opened as the sources-list</source>
        <translation>Datei &apos;%1&apos; als Quellenliste geöffnet</translation>
    </message>
    <message>
        <source>URL lines, scheme://host:port (*.txt)</source>
        <translation>URL-Zeilen, scheme://host:port (*.txt)</translation>
    </message>
    <message>
        <source>proxychains lists (*.conf)</source>
        <translation>proxychains-Listen (*.conf)</translation>
    </message>
    <message>
        <source>PAC files (*.pac)</source>
        <translation>PAC-Dateien (*.pac)</translation>
    </message>
    <message>
        <source>PAC files, DIRECT when no proxy answers (*.pac)</source>
        <translation>PAC-Dateien, DIRECT, wenn kein Proxy antwortet (*.pac)</translation>
    </message>
    <message>
        <source>URL lines</source>
        <translation>URL-Zeilen</translation>
    </message>
    <message>
        <source>a proxychains list</source>
        <translation>eine proxychains-Liste</translation>
    </message>
    <message>
        <source>a PAC file</source>
        <translation>eine PAC-Datei</translation>
    </message>
</context>
<context>
    <name>TMainStatusBar</name>
    <message>
        <source> Sources ::</source>
        <translation> Quellen ::</translation>
    </message>
    <message>
        <source>T:</source>
        <translation>T:</translation>
    </message>
    <message>
        <source>Sources in the tree</source>
        <translation>Quellen im Baum</translation>
    </message>
    <message>
        <source>C:</source>
        <translation>C:</translation>
    </message>
    <message>
        <source>Sources checked for a scan</source>
        <translation>Für einen Scan angehakte Quellen</translation>
    </message>
    <message>
        <source>S:</source>
        <translation>S:</translation>
    </message>
    <message>
        <source>Sources selected</source>
        <translation>Ausgewählte Quellen</translation>
    </message>
    <message>
        <source> Scan ::</source>
        <translation> Scan ::</translation>
    </message>
    <message>
        <source>TS:</source>
        <translation>TS:</translation>
    </message>
    <message>
        <source>Sources scanned at least once</source>
        <translation>Mindestens einmal gescannte Quellen</translation>
    </message>
    <message>
        <source>FS:</source>
        <translation>FS:</translation>
    </message>
    <message>
        <source>Sources queued for this scan</source>
        <translation>Für diesen Scan eingereihte Quellen</translation>
    </message>
    <message>
        <source>CS:</source>
        <translation>CS:</translation>
    </message>
    <message>
        <source>Sources done in this scan</source>
        <translation>In diesem Scan erledigte Quellen</translation>
    </message>
    <message>
        <source> Proxies ::</source>
        <translation> Proxys ::</translation>
    </message>
    <message>
        <source>F:</source>
        <translation>F:</translation>
    </message>
    <message>
        <source>Proxies found, those the filters hide included</source>
        <translation>Gefundene Proxys, auch die von den Filtern ausgeblendeten</translation>
    </message>
    <message>
        <source>A:</source>
        <translation>A:</translation>
    </message>
    <message>
        <source>Proxies the filters allow</source>
        <translation>Proxys, die die Filter erlauben</translation>
    </message>
    <message>
        <source>Counts of the sources tree</source>
        <translation>Zahlen des Quellenbaums</translation>
    </message>
    <message>
        <source>Counts of the scan</source>
        <translation>Zahlen des Scans</translation>
    </message>
    <message>
        <source>Counts of the proxies list</source>
        <translation>Zahlen der Proxyliste</translation>
    </message>
    <message>
        <source> Check ::</source>
        <translation> Prüfung ::</translation>
    </message>
    <message>
        <source>Proxies checked</source>
        <translation>Geprüfte Proxys</translation>
    </message>
    <message>
        <source>W:</source>
        <translation>W:</translation>
    </message>
    <message>
        <source>Proxies checked working</source>
        <translation>Als funktionierend geprüfte Proxys</translation>
    </message>
    <message>
        <source>IF:</source>
        <translation>IF:</translation>
    </message>
    <message>
        <source>Checks in flight</source>
        <translation>Laufende Prüfungen</translation>
    </message>
    <message>
        <source> Shown:</source>
        <translation> Gezeigt:</translation>
    </message>
    <message>
        <source>Rows the list shows</source>
        <translation>Zeilen, die die Liste zeigt</translation>
    </message>
    <message>
        <source>Counts of the check</source>
        <translation>Zahlen der Prüfung</translation>
    </message>
    <message>
        <source>More counts</source>
        <translation>Weitere Zahlen</translation>
    </message>
    <message>
        <source>Not shown for want of room:</source>
        <translation>Aus Platzmangel nicht gezeigt:</translation>
    </message>
    <message>
        <source>HTTP on %1</source>
        <translation>HTTP auf %1</translation>
    </message>
    <message>
        <source>SOCKS5 %1</source>
        <translation>SOCKS5 %1</translation>
    </message>
    <message>
        <source>SOCKS5 on %1</source>
        <translation>SOCKS5 auf %1</translation>
    </message>
    <message>
        <source>Serving %1  pool: %2  served: %3</source>
        <translation>Stellt %1 bereit  Vorrat: %2  bedient: %3</translation>
    </message>
    <message>
        <source>The local proxy serves %1, rotating over %2 working proxies; %3 requests served so far</source>
        <translation>Der lokale Proxy bedient %1 und wechselt zwischen %2 funktionierenden Proxys; bisher %3 Anfragen bedient</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>Scan stopped.</source>
        <translation>Scan gestoppt.</translation>
    </message>
    <message>
        <source>Scan complete.</source>
        <translation>Scan abgeschlossen.</translation>
    </message>
    <message>
        <source>Sources scanned: %1, failed: %2. Proxies found: %3, new: %4; the list shows %5.</source>
        <translation>Gescannte Quellen: %1, fehlgeschlagen: %2. Gefundene Proxys: %3, neu: %4; die Liste zeigt %5.</translation>
    </message>
    <message>
        <source>Scan stopped: %1 of %2 sources failed.</source>
        <translation>Scan gestoppt: %1 von %2 Quellen fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Scan complete: %1 of %2 sources failed.</source>
        <translation>Scan abgeschlossen: %1 von %2 Quellen fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Stopped, %1 failed</source>
        <translation>Gestoppt, %1 Fehler</translation>
    </message>
    <message>
        <source>Done, %1 failed</source>
        <translation>Fertig, %1 Fehler</translation>
    </message>
</context>
<context>
    <name>TProxiesModel</name>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Protocols</source>
        <translation>Protokolle</translation>
    </message>
    <message>
        <source>Latency, ms</source>
        <translation>Latenz, ms</translation>
    </message>
    <message>
        <source>Anonymity</source>
        <translation>Anonymität</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Ausgang</translation>
    </message>
    <message>
        <source>Exit country</source>
        <translation>Ausgangsland</translation>
    </message>
    <message>
        <source>First seen</source>
        <translation>Zuerst gesehen</translation>
    </message>
    <message>
        <source>Last seen</source>
        <translation>Zuletzt gesehen</translation>
    </message>
    <message>
        <source>Times seen</source>
        <translation>Mal gesehen</translation>
    </message>
    <message>
        <source>Served</source>
        <translation>Bedient</translation>
    </message>
    <message>
        <source>Failures</source>
        <translation>Fehlschläge</translation>
    </message>
    <message>
        <source>With credentials for user %1</source>
        <translation>Mit Zugangsdaten für Benutzer %1</translation>
    </message>
    <message>
        <source>From the moment the connection to the proxy stands to the first byte of the answer, for the fastest working protocol</source>
        <translation>Vom Aufbau der Verbindung zum Proxy bis zum ersten Byte der Antwort, für das schnellste funktionierende Protokoll</translation>
    </message>
    <message>
        <source>ASN</source>
        <translation>ASN-Nr.</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netz</translation>
    </message>
    <message>
        <source>Exit ASN</source>
        <translation>Ausgangs-ASN</translation>
    </message>
    <message>
        <source>Exit network</source>
        <translation>Ausgangsnetz</translation>
    </message>
</context>
<context>
    <name>TServe</name>
    <message>
        <source>cannot read the address %1: it needs ADDRESS:PORT</source>
        <translation>die Adresse %1 ist nicht lesbar: Sie braucht die Form ADRESSE:PORT</translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation>kann nicht auf %1 lauschen: %2</translation>
    </message>
    <message>
        <source>refusing to listen on %1 without authentication: anyone who reaches it could use it as an open proxy; set a user and password, or listen on a loopback address</source>
        <translation>lausche nicht ohne Anmeldung auf %1: Jeder, der die Adresse erreicht, könnte sie als offenen Proxy benutzen; legen Sie Benutzer und Kennwort fest oder lauschen Sie auf einer Loopback-Adresse</translation>
    </message>
    <message>
        <source>the server is running already</source>
        <translation>der Server läuft bereits</translation>
    </message>
    <message>
        <source>no address to listen on</source>
        <translation>keine Adresse zum Lauschen</translation>
    </message>
    <message>
        <source>cannot start the server&apos;s thread</source>
        <translation>der Thread des Servers kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>a re-check is running already</source>
        <translation>eine erneute Prüfung läuft bereits</translation>
    </message>
</context>
<context>
    <name>TSettings</name>
    <message>
        <source>an integer</source>
        <translation>eine ganze Zahl</translation>
    </message>
    <message>
        <source>a boolean</source>
        <translation>einen Wahrheitswert</translation>
    </message>
    <message>
        <source>a list of http, https, socks4 and socks5</source>
        <translation>eine Liste aus http, https, socks4 und socks5</translation>
    </message>
    <message>
        <source>%1: the value &quot;%2&quot; of %3 in &lt;%4&gt; does not convert to %5</source>
        <translation>%1: Der Wert „%2“ von %3 in &lt;%4&gt; lässt sich nicht umwandeln in %5</translation>
    </message>
    <message>
        <source>The upstream proxy password in %1 could not be recovered. %2. Enter it again in the settings.</source>
        <translation>Das Kennwort des vorgeschalteten Proxys in %1 ließ sich nicht wiederherstellen. %2. Geben Sie es in den Einstellungen erneut ein.</translation>
    </message>
    <message>
        <source>The password of the local proxy in %1 could not be recovered. %2. Enter it again in the settings.</source>
        <translation>Das Kennwort des lokalen Proxys in %1 ließ sich nicht wiederherstellen. %2. Geben Sie es in den Einstellungen erneut ein.</translation>
    </message>
    <message>
        <source>Cannot save %1: the password cannot be protected: %2</source>
        <translation>%1 kann nicht gespeichert werden: Das Kennwort kann nicht geschützt werden: %2</translation>
    </message>
</context>
<context>
    <name>TSettingsForm</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Threads</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>Max count:</source>
        <translation>Höchstzahl:</translation>
    </message>
    <message>
        <source>Priority:</source>
        <translation>Priorität:</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>Timeout:</source>
        <translation>Zeitlimit:</translation>
    </message>
    <message>
        <source>Retries:</source>
        <translation>Wiederholungen:</translation>
    </message>
    <message>
        <source>Check internet connection</source>
        <translation>Internetverbindung prüfen</translation>
    </message>
    <message>
        <source>The address the check asks for before each scan; empty: http://www.example.com/</source>
        <translation>Die Adresse, die die Prüfung vor jedem Scan abruft; leer: http://www.example.com/</translation>
    </message>
    <message>
        <source>Connection check address</source>
        <translation>Adresse der Verbindungsprüfung</translation>
    </message>
    <message>
        <source>Use proxy</source>
        <translation>Proxy verwenden</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Login:</source>
        <translation>Benutzer:</translation>
    </message>
    <message>
        <source>Pass:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Proxies</source>
        <translation>Proxys</translation>
    </message>
    <message>
        <source>Get countries</source>
        <translation>Länder ermitteln</translation>
    </message>
    <message>
        <source>Country database:</source>
        <translation>Länderdatenbank:</translation>
    </message>
    <message>
        <source>Found automatically</source>
        <translation>Automatisch gefunden</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Auswählen...</translation>
    </message>
    <message>
        <source>Update country database</source>
        <translation>Länderdatenbank aktualisieren</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>&amp;Judge:</source>
        <translation>&amp;Prüfserver:</translation>
    </message>
    <message>
        <source>Judge</source>
        <translation>Prüfserver</translation>
    </message>
    <message>
        <source>http://address that echoes the request</source>
        <translation>http://Adresse, die die Anfrage zurückgibt</translation>
    </message>
    <message>
        <source>Protocols:</source>
        <translation>Protokolle:</translation>
    </message>
    <message>
        <source>Checks in &amp;flight:</source>
        <translation>&amp;Gleichzeitige Prüfungen:</translation>
    </message>
    <message>
        <source>Checks in flight</source>
        <translation>Gleichzeitige Prüfungen</translation>
    </message>
    <message>
        <source>Check after scan</source>
        <translation>Nach dem Scan prüfen</translation>
    </message>
    <message>
        <source>Time-&amp;out, s:</source>
        <translation>&amp;Zeitlimit, s:</translation>
    </message>
    <message>
        <source>Time-out, s</source>
        <translation>Zeitlimit, s</translation>
    </message>
    <message>
        <source>Co&amp;nnect time-out, s:</source>
        <translation>&amp;Verbindungs-Zeitlimit, s:</translation>
    </message>
    <message>
        <source>Connect time-out, s</source>
        <translation>Verbindungs-Zeitlimit, s</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>&amp;Kept, days:</source>
        <translation>&amp;Aufbewahren, Tage:</translation>
    </message>
    <message>
        <source>Kept, days</source>
        <translation>Aufbewahren, Tage</translation>
    </message>
    <message>
        <source>Scans older than this are forgotten; 0 keeps them all</source>
        <translation>Ältere Scans werden vergessen; 0 behält alle</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>Immer</translation>
    </message>
    <message>
        <source>&amp;Weak after, scans:</source>
        <translation>&amp;Schwach nach, Scans:</translation>
    </message>
    <message>
        <source>Weak after, scans</source>
        <translation>Schwach nach, Scans</translation>
    </message>
    <message>
        <source>A source is weak when it found nothing new in this many scans, or failed this many in a row</source>
        <translation>Eine Quelle ist schwach, wenn sie in so vielen Scans nichts Neues gefunden hat oder so oft nacheinander fehlgeschlagen ist</translation>
    </message>
    <message>
        <source>Serve</source>
        <translation>Bereitstellen</translation>
    </message>
    <message>
        <source>HTTP &amp;address:</source>
        <translation>&amp;HTTP-Adresse:</translation>
    </message>
    <message>
        <source>HTTP address</source>
        <translation>HTTP-Adresse</translation>
    </message>
    <message>
        <source>Where the local HTTP proxy listens, ADDR:PORT; empty: none</source>
        <translation>Wo der lokale HTTP-Proxy lauscht, ADRESSE:PORT; leer: nirgends</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>SOCKS&amp;5 address:</source>
        <translation>SOCKS&amp;5-Adresse:</translation>
    </message>
    <message>
        <source>SOCKS5 address</source>
        <translation>SOCKS5-Adresse</translation>
    </message>
    <message>
        <source>Where the local SOCKS5 endpoint listens, ADDR:PORT; empty: none</source>
        <translation>Wo der lokale SOCKS5-Endpunkt lauscht, ADRESSE:PORT; leer: nirgends</translation>
    </message>
    <message>
        <source>Rotat&amp;ion:</source>
        <translation>&amp;Rotation:</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>Rotation</translation>
    </message>
    <message>
        <source>How each request or tunnel picks its exit: a plain HTTP request can take a new exit each time, even on a kept-alive connection; a tunnel (CONNECT or SOCKS) keeps its exit for its life</source>
        <translation>Wie jede Anfrage oder jeder Tunnel den Ausgang wählt: Eine einfache HTTP-Anfrage kann jedes Mal einen neuen Ausgang nehmen, auch auf einer gehaltenen Verbindung; ein Tunnel (CONNECT oder SOCKS) behält seinen Ausgang, solange er besteht</translation>
    </message>
    <message>
        <source>Round-robin</source>
        <translation>Reihum</translation>
    </message>
    <message>
        <source>Random</source>
        <translation>Zufällig</translation>
    </message>
    <message>
        <source>Fastest</source>
        <translation>Schnellster</translation>
    </message>
    <message>
        <source>Sticky host</source>
        <translation>Fester Ausgang je Host</translation>
    </message>
    <message>
        <source>Every N requests</source>
        <translation>Alle N Anfragen</translation>
    </message>
    <message>
        <source>E&amp;very, requests:</source>
        <translation>&amp;Wechsel alle, Anfragen:</translation>
    </message>
    <message>
        <source>Every, requests</source>
        <translation>Wechsel alle, Anfragen</translation>
    </message>
    <message>
        <source>Requests and tunnels that go through one exit before the next takes over</source>
        <translation>Anfragen und Tunnel, die über einen Ausgang gehen, bevor der nächste übernimmt</translation>
    </message>
    <message>
        <source>&amp;User:</source>
        <translation>&amp;Benutzer:</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>The user name clients must give; with a password, needed to listen beyond loopback</source>
        <translation>Der Benutzername, den Clients angeben müssen; mit einem Kennwort nötig, um über Loopback hinaus zu lauschen</translation>
    </message>
    <message>
        <source>Pa&amp;ssword:</source>
        <translation>Ke&amp;nnwort:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>The password clients must give</source>
        <translation>Das Kennwort, das Clients angeben müssen</translation>
    </message>
    <message>
        <source>&amp;Tries:</source>
        <translation>Vers&amp;uche:</translation>
    </message>
    <message>
        <source>Tries</source>
        <translation>Versuche</translation>
    </message>
    <message>
        <source>Proxies tried for one request before the client gets an error</source>
        <translation>Proxys, die für eine Anfrage versucht werden, bevor der Client einen Fehler erhält</translation>
    </message>
    <message>
        <source>&amp;Max failures:</source>
        <translation>&amp;Max. Fehlschläge:</translation>
    </message>
    <message>
        <source>Max failures</source>
        <translation>Max. Fehlschläge</translation>
    </message>
    <message>
        <source>Failures in a row that take a proxy out of the rotation</source>
        <translation>Fehlschläge nacheinander, die einen Proxy aus der Rotation nehmen</translation>
    </message>
    <message>
        <source>&amp;Re-check, min:</source>
        <translation>Erneut prü&amp;fen, min:</translation>
    </message>
    <message>
        <source>Re-check, min</source>
        <translation>Erneut prüfen, min</translation>
    </message>
    <message>
        <source>Minutes between background checks of the served proxies: the ones that work again come back, the dead leave; 0 turns them off</source>
        <translation>Minuten zwischen Prüfungen der bereitgestellten Proxys im Hintergrund: Wieder funktionierende kommen zurück, tote gehen; 0 schaltet sie aus</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Sources list</source>
        <translation>Quellenliste</translation>
    </message>
    <message>
        <source>Reopen the &amp;last list at start</source>
        <translation>Die &amp;letzte Liste beim Start öffnen</translation>
    </message>
    <message>
        <source>Open the most recent sources list when Vexlune starts</source>
        <translation>Die zuletzt benutzte Quellenliste öffnen, wenn Vexlune startet</translation>
    </message>
    <message>
        <source>Save url content to file</source>
        <translation>URL-Inhalt in Datei speichern</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Download progress</source>
        <translation>Fortschritt des Herunterladens</translation>
    </message>
    <message>
        <source>Put back the default of every setting in this dialog?

Checks then ask the public judge %1, and each scan first checks the connection with a request to %2.

Nothing is saved until you press OK.</source>
        <translation>Jede Einstellung in diesem Dialog auf ihren Standard zurücksetzen?

Prüfungen fragen dann den öffentlichen Prüfserver %1, und jeder Scan prüft zuerst die Verbindung mit einer Anfrage an %2.

Nichts wird gespeichert, bis Sie OK drücken.</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>&quot;Use proxy&quot; is on, but the proxy&apos;s Host is empty. Enter the host name or address of the proxy, or turn &quot;Use proxy&quot; off.</source>
        <translation>„Proxy verwenden“ ist an, aber der Host des Proxys ist leer. Geben Sie den Hostnamen oder die Adresse des Proxys ein oder schalten Sie „Proxy verwenden“ aus.</translation>
    </message>
    <message>
        <source>&quot;Use proxy&quot; is on, but the proxy&apos;s Port is empty. Enter the proxy&apos;s port, a number from 1 to 65535, or turn &quot;Use proxy&quot; off.</source>
        <translation>„Proxy verwenden“ ist an, aber der Port des Proxys ist leer. Geben Sie den Port des Proxys ein, eine Zahl von 1 bis 65535, oder schalten Sie „Proxy verwenden“ aus.</translation>
    </message>
    <message>
        <source>The proxy&apos;s Port must be a number from 1 to 65535.</source>
        <translation>Der Port des Proxys muss eine Zahl von 1 bis 65535 sein.</translation>
    </message>
    <message>
        <source>Vexlune</source>
        <translation>Vexlune</translation>
    </message>
    <message>
        <source>%1 could not be read when Vexlune started. Replace it with these settings?</source>
        <translation>%1 konnte beim Start von Vexlune nicht gelesen werden. Durch diese Einstellungen ersetzen?</translation>
    </message>
    <message>
        <source>Country database</source>
        <translation>Länderdatenbank</translation>
    </message>
    <message>
        <source>Country databases (*.mmdb *.dat)</source>
        <translation>Länderdatenbanken (*.mmdb *.dat)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The upstream proxy port must be a number from 1 to 65535.</source>
        <translation>Der Port des vorgeschalteten Proxys muss eine Zahl von 1 bis 65535 sein.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Downloading the country database from %1</source>
        <translation>Die Länderdatenbank wird von %1 heruntergeladen</translation>
    </message>
    <message>
        <source>Network database:</source>
        <translation>Netzdatenbank:</translation>
    </message>
    <message>
        <source>asn.mmdb beside the settings</source>
        <translation>asn.mmdb neben den Einstellungen</translation>
    </message>
    <message>
        <source>Update network database</source>
        <translation>Netzdatenbank aktualisieren</translation>
    </message>
    <message>
        <source>Bring back the last scan&apos;s pro&amp;xies at start</source>
        <translation>Die Pro&amp;xys des letzten Scans beim Start zurückholen</translation>
    </message>
    <message>
        <source>Fill the proxies list with the last scan&apos;s proxies and their verdicts, from the history; off, Vexlune starts empty</source>
        <translation>Die Proxyliste beim Start aus dem Verlauf mit den Proxys des letzten Scans und ihren Ergebnissen füllen; aus: Vexlune startet leer</translation>
    </message>
    <message>
        <source>Network database</source>
        <translation>Netzdatenbank</translation>
    </message>
    <message>
        <source>Network databases (*.mmdb)</source>
        <translation>Netzdatenbanken (*.mmdb)</translation>
    </message>
    <message>
        <source>Downloading the network database from %1</source>
        <translation>Die Netzdatenbank wird von %1 geladen</translation>
    </message>
</context>
<context>
    <name>TSourceForm</name>
    <message>
        <source>Caption:</source>
        <translation>Bezeichnung:</translation>
    </message>
    <message>
        <source>Section:</source>
        <translation>Abschnitt:</translation>
    </message>
    <message>
        <source>Source:</source>
        <translation>Quelle:</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Step:</source>
        <translation>Schritt:</translation>
    </message>
    <message>
        <source>Each $ in the address (and in the caption) becomes the number, From to To by Step; $$$ pads it with zeros to three digits: page$$$.html gives page001.html, page002.html...</source>
        <translation>Jedes $ in der Adresse (und in der Bezeichnung) wird zur Zahl, von Von bis Bis in Schritten von Schritt; $$$ füllt sie mit Nullen auf drei Ziffern auf: page$$$.html ergibt page001.html, page002.html...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Url</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Section</source>
        <translation>Abschnitt</translation>
    </message>
    <message>
        <source>Urls</source>
        <translation>URLs</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>&lt; root &gt;</source>
        <translation>&lt; Wurzel &gt;</translation>
    </message>
    <message>
        <source>Text files (*.txt *.lst)</source>
        <translation>Textdateien (*.txt *.lst)</translation>
    </message>
    <message>
        <source>Web files (*.htm *.html *.php)</source>
        <translation>Webdateien (*.htm *.html *.php)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a web address: %2.</source>
        <translation>„%1“ ist keine Webadresse: %2.</translation>
    </message>
    <message>
        <source>Empty source</source>
        <translation>Leere Quelle</translation>
    </message>
    <message>
        <source>Please, enter not empty source</source>
        <translation>Bitte geben Sie eine nicht leere Quelle ein</translation>
    </message>
    <message>
        <source>Empty captiom</source>
        <translation>Leere Bezeichnung</translation>
    </message>
    <message>
        <source>Please, enter not empty caption</source>
        <translation>Bitte geben Sie eine nicht leere Bezeichnung ein</translation>
    </message>
    <message>
        <source>Not find &apos;$&apos; in source</source>
        <translation>Kein „$“ in der Quelle gefunden</translation>
    </message>
    <message>
        <source>Please, enter &apos;$&apos; into source</source>
        <translation>Bitte geben Sie „$“ in die Quelle ein</translation>
    </message>
</context>
<context>
    <name>TSourceThread</name>
    <message>
        <source>larger than %1, the most one source may deliver; its proxies are not used</source>
        <translation>größer als %1, das Höchste, was eine Quelle liefern darf; ihre Proxys werden nicht verwendet</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>die Datei ist nicht lesbar: %1</translation>
    </message>
    <message>
        <source>a NUL at byte %1 ends the text; what follows it is not read</source>
        <translation>ein NUL-Zeichen bei Byte %1 beendet den Text; was darauf folgt, wird nicht gelesen</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>die Datei existiert nicht</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>the upstream proxy port &quot;%1&quot; in the settings is not a number from 1 to 65535</source>
        <translation>der Port „%1“ des vorgeschalteten Proxys in den Einstellungen ist keine Zahl von 1 bis 65535</translation>
    </message>
    <message>
        <source>out of memory while downloading</source>
        <translation>kein Speicher mehr beim Herunterladen</translation>
    </message>
    <message>
        <source>the name of its copy is too long for a file name; it is saved as %1</source>
        <translation>der Name ihrer Kopie ist zu lang für einen Dateinamen; sie wird als %1 gespeichert</translation>
    </message>
    <message>
        <source>no copy is kept: %1</source>
        <translation>es wird keine Kopie aufbewahrt: %1</translation>
    </message>
    <message>
        <source>no thread could be started for it</source>
        <translation>für sie konnte kein Thread gestartet werden</translation>
    </message>
</context>
<context>
    <name>TSources</name>
    <message>
        <source>the address is empty</source>
        <translation>die Adresse ist leer</translation>
    </message>
    <message>
        <source>it begins with a blank</source>
        <translation>sie beginnt mit einem Leerzeichen</translation>
    </message>
    <message>
        <source>only http:// and https:// addresses are taken, not %1://</source>
        <translation>nur Adressen mit http:// und https:// werden angenommen, nicht %1://</translation>
    </message>
    <message>
        <source>no host name follows &quot;%1&quot;</source>
        <translation>auf „%1“ folgt kein Hostname</translation>
    </message>
    <message>
        <source>&quot;%1&quot; reads as a proxy&apos;s address; a list on a plain IP address or on localhost needs http:// or a path, such as http://%1/</source>
        <translation>„%1“ sieht wie die Adresse eines Proxys aus; eine Liste auf einer bloßen IP-Adresse oder auf localhost braucht http:// oder einen Pfad, etwa http://%1/</translation>
    </message>
    <message>
        <source>the IPv6 address in &quot;%1&quot; is not closed by &quot;]&quot;</source>
        <translation>die IPv6-Adresse in „%1“ wird nicht mit „]“ geschlossen</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an IPv6 address</source>
        <translation>„%1“ ist keine IPv6-Adresse</translation>
    </message>
    <message>
        <source>it does not begin with a host name</source>
        <translation>sie beginnt nicht mit einem Hostnamen</translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; holds &quot;%2&quot;: a host name has only letters, digits, &quot;.&quot; and &quot;-&quot;</source>
        <translation>der Hostname „%1“ enthält „%2“: Ein Hostname hat nur Buchstaben, Ziffern, „.“ und „-“</translation>
    </message>
    <message>
        <source>%1 is not an IPv4 address: it has four numbers from 0 to 255 between dots</source>
        <translation>%1 ist keine IPv4-Adresse: Eine solche hat vier Zahlen von 0 bis 255 zwischen Punkten</translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; has no domain such as .com</source>
        <translation>der Hostname „%1“ hat keine Domain wie .com</translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; has an empty part between dots</source>
        <translation>der Hostname „%1“ hat einen leeren Teil zwischen Punkten</translation>
    </message>
    <message>
        <source>a part of the host name &quot;%1&quot; begins or ends with &quot;-&quot;</source>
        <translation>ein Teil des Hostnamens „%1“ beginnt oder endet mit „-“</translation>
    </message>
    <message>
        <source>the host name &quot;%1&quot; does not end in a domain of 2 to 4 letters, such as .com or .info</source>
        <translation>der Hostname „%1“ endet nicht auf eine Domain aus 2 bis 4 Buchstaben wie .com oder .info</translation>
    </message>
    <message>
        <source>it holds a NUL character</source>
        <translation>sie enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>no file exists at this path (&quot;~&quot; is not read as the home folder)</source>
        <translation>unter diesem Pfad gibt es keine Datei („~“ wird nicht als Persönlicher Ordner gelesen)</translation>
    </message>
    <message>
        <source>no file exists at this path</source>
        <translation>unter diesem Pfad gibt es keine Datei</translation>
    </message>
    <message>
        <source>not a web address (%1), nor an existing file</source>
        <translation>weder eine Webadresse (%1) noch eine vorhandene Datei</translation>
    </message>
</context>
<context>
    <name>TSourcesModel</name>
    <message>
        <source>never</source>
        <translation>nie</translation>
    </message>
    <message numerus="yes">
        <source>%n complete</source>
        <translation>
            <numerusform>%n abgeschlossen</numerusform>
            <numerusform>%n abgeschlossen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n fehlgeschlagen</numerusform>
            <numerusform>%n fehlgeschlagen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n stopped</source>
        <translation>
            <numerusform>%n gestoppt</numerusform>
            <numerusform>%n gestoppt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n in progress</source>
        <translation>
            <numerusform>%n in Arbeit</numerusform>
            <numerusform>%n in Arbeit</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n in queue</source>
        <translation>
            <numerusform>%n in der Warteschlange</numerusform>
            <numerusform>%n in der Warteschlange</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n not scanned</source>
        <translation>
            <numerusform>%n nicht gescannt</numerusform>
            <numerusform>%n nicht gescannt</numerusform>
        </translation>
    </message>
    <message>
        <source>No sources</source>
        <translation>Keine Quellen</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Found</source>
        <translation>Gefunden</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Erlaubt</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Unique</source>
        <translation>Eindeutig</translation>
    </message>
    <message>
        <source>Worked</source>
        <translation>Funktionierte</translation>
    </message>
    <message>
        <source>Failing</source>
        <translation>Fehlschläge in Folge</translation>
    </message>
    <message>
        <source>Last new</source>
        <translation>Zuletzt neu</translation>
    </message>
    <message>
        <source>In queue</source>
        <translation>In der Warteschlange</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>In Arbeit</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Parsing</source>
        <translation>Auswerten</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>Not exists</source>
        <translation>Existiert nicht</translation>
    </message>
</context>
<context>
    <name>TStatisticsForm</name>
    <message>
        <source>Statistics</source>
        <translation>Statistik</translation>
    </message>
    <message>
        <source>&amp;Protocols</source>
        <translation>&amp;Protokolle</translation>
    </message>
    <message>
        <source>Working proxies by protocol and anonymity</source>
        <translation>Funktionierende Proxys nach Protokoll und Anonymität</translation>
    </message>
    <message>
        <source>&amp;Latency</source>
        <translation>&amp;Latenz</translation>
    </message>
    <message>
        <source>Latency of the working proxies</source>
        <translation>Latenz der funktionierenden Proxys</translation>
    </message>
    <message>
        <source>C&amp;ountries</source>
        <translation>L&amp;änder</translation>
    </message>
    <message>
        <source>Countries with the most working proxies</source>
        <translation>Länder mit den meisten funktionierenden Proxys</translation>
    </message>
    <message>
        <source>&amp;Networks</source>
        <translation>&amp;Netze</translation>
    </message>
    <message>
        <source>Networks with the most working proxies</source>
        <translation>Netze mit den meisten funktionierenden Proxys</translation>
    </message>
    <message>
        <source>&amp;Sources</source>
        <translation>&amp;Quellen</translation>
    </message>
    <message>
        <source>S&amp;how:</source>
        <translation>&amp;Zeigen:</translation>
    </message>
    <message>
        <source>Show:</source>
        <translation>Zeigen:</translation>
    </message>
    <message>
        <source>Proxies found</source>
        <translation>Gefundene Proxys</translation>
    </message>
    <message>
        <source>New proxies</source>
        <translation>Neue Proxys</translation>
    </message>
    <message>
        <source>Working proxies</source>
        <translation>Funktionierende Proxys</translation>
    </message>
    <message>
        <source>Sources over the last scans</source>
        <translation>Quellen über die letzten Scans</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Not looked up</source>
        <translation>Nicht ermittelt</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>under %1</source>
        <translation>unter %1</translation>
    </message>
    <message>
        <source>%1 and more</source>
        <translation>%1 und mehr</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 bis %2</translation>
    </message>
    <message>
        <source>%1 proxies in the list, %2 checked, %3 working</source>
        <translation>%1 Proxys in der Liste, %2 geprüft, %3 funktionierend</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latenz</translation>
    </message>
    <message>
        <source>Latency from, in seconds</source>
        <translation>Latenz ab, in Sekunden</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Land</translation>
    </message>
    <message>
        <source>AS%1</source>
        <translation>AS%1</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netz</translation>
    </message>
    <message>
        <source>The history cannot be read: %1</source>
        <translation>Der Verlauf kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>No scan is in the history yet.</source>
        <translation>Im Verlauf ist noch kein Scan.</translation>
    </message>
    <message>
        <source>Scan, oldest first</source>
        <translation>Scan, älteste zuerst</translation>
    </message>
    <message>
        <source>%1 (weak)</source>
        <translation>%1 (schwach)</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Schwach</translation>
    </message>
    <message>
        <source>Scan %1</source>
        <translation>Scan %1</translation>
    </message>
    <message>
        <source>weak</source>
        <translation>schwach</translation>
    </message>
</context>
<context>
    <name>TViewWidths</name>
    <message>
        <source>Downloading</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Free proxy list 10</source>
        <translation>Freie Proxyliste 10</translation>
    </message>
</context>
</TS>
