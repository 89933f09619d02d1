/*
 * Builds test text of a chosen byte size by joining small random pieces. The lower helpers each
 * return one fragment, such as an address, a port or a run of words; the list and page builders
 * combine these in a lambda and hand it to Grow, which calls it until the size is reached. All
 * draws come from one shared engine, so a text depends on everything generated before it: a new
 * draw, or another order of calls, changes all later text.
 */
#pragma once

// Generated texts of the kinds users feed the extractor: lists, HTML tables
// and noisy pages. Fixed seed, so every run sees the same text.

#include <QByteArray>

#include <functional>
#include <random>
#include <string>

namespace BenchTexts {

inline std::mt19937 Random(20261215);

// Gives 0 to N - 1. N must be positive, as zero would divide by zero.
inline int Pick(int N)
{
    return int(Random() % unsigned(N));
}

inline std::string Ip()
{
    std::string S;
    for (int I = 0; I < 4; ++I) {
        if (I)
            S += '.';
        // Seven parts in ten span 0 to 255 and the rest 0 to 99, so about 57 % fall below 100 and
        // addresses vary in length.
        S += std::to_string(Pick(10) < 7 ? Pick(256) : Pick(100));
    }
    return S;
}

inline std::string PortText()
{
    static const int Common[] = {80, 8080, 3128, 1080, 8000, 8888, 443, 9050};
    // Two ports in three come from the table; the others are 1 to 65535, never 0. Pick(8) must
    // match the table's length.
    return std::to_string(Pick(3) ? Common[Pick(8)] : 1 + Pick(65535));
}

inline std::string Domain()
{
    static const char *const Names[] = {"proxy", "gw-2", "node17", "cache", "fast-relay", "srv"};
    static const char *const Zones[] = {"example.com", "example.org", "net.example.co.uk",
                                        "example.info"};
    // The bounds 6 and 4 are the tables' lengths and must change with them. A draw of "gw-2", 17
    // and "example.org" gives "gw-217.example.org".
    return std::string(Names[Pick(6)]) + std::to_string(Pick(100)) + "." + Zones[Pick(4)];
}

inline std::string Words(int Count)
{
    static const char *const W[] = {
        "the",      "proxy",  "list",      "is",       "updated", "every", "minute",      "and",
        "checked",  "for",    "anonymity", "speed",    "Country", "Elite", "transparent", "servers",
        "HTTP",     "SOCKS5", "free",      "download", "page",    "next",  "previous",    "uptime",
        "response", "time",   "ms",        "Last",     "check",   "ago",   "port",        "address",
        "type",     "Google", "HTTPS",     "yes",      "no"};
    std::string S;
    for (int I = 0; I < Count; ++I) {
        // No separator precedes the first word, so a Count of 0 gives an empty string.
        if (I)
            S += Pick(12) ? " " : ", ";
        S += W[Pick(int(std::size(W)))];
    }
    return S;
}

// Adds whole pieces only, so no record is cut and the result may pass Size: for 50 bytes and
// pieces of 20 it returns 60. Piece must return some text or the loop never ends, and Size must
// not be negative.
inline QByteArray Grow(qsizetype Size, const std::function<std::string()> &Piece)
{
    std::string S;
    // The spare 4096 bytes take the last piece's overshoot without a reallocation.
    S.reserve(size_t(Size) + 4096);
    while (S.size() < size_t(Size))
        S += Piece();
    return QByteArray(S.data(), qsizetype(S.size()));
}

inline QByteArray PlainList(qsizetype Size)
{
    return Grow(Size, [] { return Ip() + ":" + PortText() + "\r\n"; });
}

// Lists as they also come: domain names, blank or tab separators, comments.
inline QByteArray MixedList(qsizetype Size)
{
    return Grow(Size, [] {
        // Cases 0 to 2 get a tenth of the lines each, the plain form the other seven tenths.
        switch (Pick(10)) {
        case 0:
            return Domain() + ":" + PortText() + "\r\n";
        case 1:
            return Ip() + " " + PortText() + "\n";
        case 2:
            return Ip() + "\t" + PortText() + "\t# checked " + std::to_string(Pick(60)) +
                   " min ago\n";
        default:
            return Ip() + ":" + PortText() + "\r\n";
        }
    });
}

inline QByteArray Tables(qsizetype Size)
{
    return Grow(Size, [] {
        // Drawn once before the switch, because the last layout repeats the same host in its link
        // and its cell.
        const std::string Host = Pick(8) ? Ip() : Domain();
        switch (Pick(4)) {
        case 0:
            return "<tr><td>" + Host + "</td><td>" + PortText() +
                   "</td><td>HTTP</td><td>anonymous</td>"
                   "<td>United States</td><td>" +
                   std::to_string(Pick(24)) + ":30</td></tr>\n";
        case 1:
            return "<tr class=\"odd\">\n  <td class=\"ip\">" + Host +
                   "</td>\n  <td class=\"port\"><span>" + PortText() +
                   "</span></td>\n  <td>elite proxy</td>\n  <td><img src=\"/f/us.png\"> "
                   "US</td>\n</tr>\n";
        case 2:
            return "<TR><TD><FONT face=Arial size=2>" + Host + "</FONT></TD><TD><B>" + PortText() +
                   "</B></TD><TD>" + std::to_string(Pick(100)) + "%</TD></TR>\r\n";
        default:
            return "<tr><td><a href=\"/proxy/" + Host + "\">" + Host + "</a></td>\r\n<td>" +
                   PortText() +
                   "</td><td><div class=\"bar\" style=\"width:" + std::to_string(Pick(100)) +
                   "%\"></div></td></tr>\n";
        }
    });
}

inline QByteArray NoisyPages(qsizetype Size)
{
    return Grow(Size, [] {
        // Only case 4 writes an address with its port, about one piece in twelve. Seven in twelve
        // are plain words, and the rest hold near misses such as versions, times and ratios.
        switch (Pick(12)) {
        case 0:
            // The explicit std::string gives this branch the same type as the others, which the
            // lambda's deduced return type requires.
            return std::string(
                "<!DOCTYPE html><html><head><title>Free proxy list, updated 12:30</title>"
                "<meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"/css/site.v2.1.3.css\">"
                "<script src=\"https://cdn.example.com/jquery-3.6.0.min.js\"></script>\n");
        case 1:
            return "<script>\nvar updated = \"" + std::to_string(Pick(24)) + ":" +
                   std::to_string(10 + Pick(50)) +
                   "\"; function show(a, b) { if (a.length > 0) { return a.b.c + 1.5; } else "
                   "return "
                   "b; }\nwindow.onload = function() { show(document.title, 0.25); };\n</script>\n";
        case 2:
            // The fixed digits keep month and day two digits wide: draws of 4 and 8 give
            // 2024-05-18.
            return "<div class=\"news\" style=\"margin:0 10px; color:#333\"><span>Version 1." +
                   std::to_string(Pick(10)) + "." + std::to_string(Pick(20)) + " released 2024-0" +
                   std::to_string(1 + Pick(9)) + "-1" + std::to_string(Pick(9)) + " at " +
                   std::to_string(Pick(24)) + ":" + std::to_string(10 + Pick(50)) +
                   "</span></div>\n";
        case 3:
            return "<p>Mirror: <a href=\"http://www.example.com/files/list-" +
                   std::to_string(Pick(99)) +
                   ".txt\">www.example.com</a>, mail info@example.org, ratio 3:2 or 16:9.</p>\n";
        case 4:
            return "<li>" + Ip() + ":" + PortText() + " " + Words(3) + "</li>\n";
        default:
            return "<p>" + Words(15 + Pick(25)) + ".</p>\n";
        }
    });
}

} // namespace BenchTexts
