/*
 * Turns the command line into a DaemonOptions, starting from the defaults the caller's struct
 * holds. One loop takes an option and its value at a time, writes the result straight into the
 * struct and stops at the first error, so the struct may be half filled when an error comes back.
 * Most scanner settings land in the nested ScannerConfig. Fault scripts and page images are loaded
 * during parsing, so an unreadable one is reported before a scanner exists.
 */
#include "tools/virtual-scanner/net/daemon_options.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tools/virtual-scanner/core/parse_number.h"
#include "tools/virtual-scanner/core/trouble_pages.h"
#include "transport/common/model_table.h"

namespace velmo::vscan {

// The defaults quoted here repeat the initialisers of DaemonOptions and ScannerConfig, so a change
// there has to be made here too.
const char* const kDaemonUsage =
    "usage: velmo-virtual-scanner [options]\n"
    "  --port N            UDP and TCP port (default 53550)\n"
    "  --address A         IPv4 address to listen on (default 0.0.0.0)\n"
    "  --model NAME        model name from the model table (default \"LX 150W\")\n"
    "  --model-text T      model text sent unchecked (\\xHH for the byte HH)\n"
    "  --serial S          serial number (default VS00000001)\n"
    "  --source-bits B     supported-source bits of the status record (default: by model)\n"
    "  --sheets N          sheets in the feeder at start (default 5)\n"
    "  --page-image FILE   serve FILE (PNG or PNM) as every side, or the directory\n"
    "                      FILE of N-front.EXT and N-back.EXT (sheet N), upright,\n"
    "                      scaled to the scanned area, in place of the test chart\n"
    "  --duplex LAYOUT     how the sheets are printed: top-to-top (default; their\n"
    "                      backs leave the reversing feeder upside down) or\n"
    "                      top-to-bottom (upright)\n"
    "  --trouble LIST      serve pages with a feeder's trouble in place of the test\n"
    "                      chart: text, skew:DEG, black-backing[:DEG],\n"
    "                      white-backing[:DEG], blank, near-blank, upside-down,\n"
    "                      sideways, specks\n"
    "  --fault ITEM        one fault, e.g. jam=1 or stall=100:2.5 (repeatable)\n"
    "  --fault-script F    a file of fault items, one per line\n"
    "  --wire-log F        append a JSON line per datagram and command to F\n"
    "  --lifetime S        stop by itself after S seconds\n"
    "  --ready-file F      write the pid to F once listening\n"
    "  --help              this text\n";

namespace {

// Adds the items of a file to script, on top of what earlier options put there. Errors from the
// text get the path in front, since several scripts may be given.
std::optional<std::string> read_script(const std::string& path, FaultScript& script) {
    std::ifstream in(path);
    if (!in) return "cannot read the fault script " + path;
    std::stringstream text;
    text << in.rdbuf();
    if (auto error = apply_fault_text(script, text.str())) return path + ": " + *error;
    return std::nullopt;
}

// The bytes of text with every \xHH replaced by the byte HH, so that a
// command line can carry control bytes; false for a \x without two hex digits.
bool unescape_bytes(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character compare() sees only one character and reports a difference, so a
        // trailing backslash is copied as it is. So is a backslash before anything but a
        // lower-case x.
        if (text.compare(i, 2, "\\x") != 0) {
            bytes += text[i];
            continue;
        }
        // The length test comes first, because it keeps the two digit reads inside the string. The
        // casts are needed as isxdigit is undefined for negative char values.
        if (i + 4 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 2])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 3])))
            return false;
        bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        // Skips three characters and the loop's own step the fourth. In A\x0AB the escape starts
        // at 1, gives the byte 10, and the loop goes on at 5 with the B.
        i += 3;
    }
    return true;
}

}  // namespace

// Returns nothing on success. When an option that sets a single value is repeated, the last one
// wins.
std::optional<std::string> parse_daemon_options(int argc, char** argv, DaemonOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after the help flag, so a bad argument behind it is still reported
            // as an error.
            o.help = true;
            continue;
        }
        // Tested before the name is looked at, so an unknown option in last place is reported as
        // missing its value.
        if (i + 1 >= argc) return "missing value of " + std::string(arg);
        // The next argument is taken whatever it looks like, even when it begins with dashes.
        const std::string value = argv[++i];
        bool ok = true;
        if (arg == "--port") {
            ok = parse_number(value, o.port) && o.port != 0;
        } else if (arg == "--address") {
            o.address = value;
        } else if (arg == "--model") {
            ok = static_cast<bool>(find_model(value)) && value.size() < 64;
            o.scanner.model = value;
        } else if (arg == "--model-text") {
            // Writes the same field as --model but skips the model table. The length is checked
            // after unescaping, so \x41 counts as one byte, and a zero byte is refused because it
            // would end the text early for C string users.
            ok = unescape_bytes(value, o.scanner.model) && o.scanner.model.size() < 64 &&
                 o.scanner.model.find('\0') == std::string::npos;
        } else if (arg == "--serial") {
            o.scanner.serial = value;
        } else if (arg == "--source-bits") {
            uint8_t bits = 0;
            ok = parse_number(value, bits);
            // Setting the optional at all, even to 0, replaces the default taken from the model.
            o.scanner.source_bits = bits;
        } else if (arg == "--sheets") {
            ok = parse_number(value, o.scanner.sheets);
        } else if (arg == "--fault") {
            if (auto error = apply_fault(o.scanner.faults, value)) return *error;
        } else if (arg == "--fault-script") {
            if (auto error = read_script(value, o.scanner.faults)) return *error;
        } else if (arg == "--page-image") {
            if (auto error = PageImages::load(value, &o.scanner.page_images)) return *error;
        } else if (arg == "--trouble") {
            // Shares page_images with --page-image, and that field holds one set of pages.
            if (auto error = make_trouble_pages(value, &o.scanner.page_images)) return *error;
        } else if (arg == "--duplex") {
            ok = value == "top-to-top" || value == "top-to-bottom";
            // Any other word falls to top_to_top here, but ok is already false and the check below
            // ends the parse.
            o.scanner.duplex_layout =
                value == "top-to-bottom" ? DuplexLayout::top_to_bottom : DuplexLayout::top_to_top;
        } else if (arg == "--wire-log") {
            o.wire_log = value;
        } else if (arg == "--lifetime") {
            ok = parse_seconds(value, o.lifetime);
        } else if (arg == "--ready-file") {
            o.ready_file = value;
        } else {
            return "unknown option " + std::string(arg);
        }
        if (!ok) return "bad value \"" + value + "\" of " + std::string(arg);
    }
    return std::nullopt;
}

}  // namespace velmo::vscan
