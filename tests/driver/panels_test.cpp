// Every panel of the table is sent what docs/panels.md says it is: the test reads that table and
// holds the bytes on the wire of each panel's set-up and refreshes to it, so that the driver, the
// descriptions and the documentation cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "epd_driver.h"
#include "epd_panel.h"
#include "sim.h"
#include "streams.h"

namespace {

// One row of the table: a command's parameters as hex text ("C7 00 00"), or "-" for not sent.
using FactsRow = std::map<std::string, std::string>;

// Splits a table line at its bars and trims spaces: "| a | C7 00 |" gives "a" and "C7 00". Spaces
// inside a cell stay, since they separate the hex bytes.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    std::getline(in, cell, '|');  // before the first bar
    while (std::getline(in, cell, '|')) {
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    // Spaces after the last bar make the loop yield one more, empty cell, which is dropped here.
    // An empty last column would be dropped too.
    if (!cells.empty() && cells.back().empty()) {
        cells.pop_back();
    }
    return cells;
}

// The table of docs/panels.md whose header starts "| panel | 01 |", by panel name.
std::map<std::string, FactsRow> ReadFacts() {
    // If the file cannot be opened, the loop does not run and the map stays empty, which SetUp
    // then reports as a panel missing from the table.
    std::ifstream file(EPD_SOURCE_DIR "/docs/panels.md");
    std::map<std::string, FactsRow> facts;
    std::vector<std::string> header;
    for (std::string line; std::getline(file, line);) {
        // A match at position 0 means the line starts with this text, so the header's spacing must
        // stay exactly so or no row is read.
        if (line.rfind("| panel | 01 |", 0) == 0) {
            header = Cells(line);
        } else if (!header.empty() && line.rfind("|---", 0) == 0) {
            // Without this branch the line would fall through to the break below and end the table
            // before its first row.
            continue;  // the line under the header
        } else if (!header.empty() && line.rfind("| ", 0) == 0) {
            const std::vector<std::string> cells = Cells(line);
            FactsRow row;
            // Cell 0 is the panel's name and becomes the key, so the columns start at 1. A row
            // shorter than the header leaves its last columns without an entry.
            for (size_t i = 1; i < cells.size() && i < header.size(); ++i) {
                row[header[i]] = cells[i];
            }
            facts[cells[0]] = row;
        } else if (!header.empty()) {
            // The first line that is not a row ends the table, so later tables in the document are
            // not mixed in.
            break;
        }
    }
    return facts;
}

// The wire of the run from `first` on, as commands with their parameters: "22: F7".
struct Sent {
    uint8_t command;
    std::string params;  // hex, spaced
};

// D/C low starts a new command and D/C high adds a parameter to the latest one: 22 sent low, then
// F7 sent high, becomes command 0x22 with "F7". Data before the first command of the run is left
// out.
std::vector<Sent> SentFrom(size_t first) {
    std::vector<Sent> sent;
    const auto& wire = epdsim::Wire();
    for (size_t i = first; i < wire.size(); ++i) {
        if (!wire[i].dc) {
            sent.push_back({wire[i].value, ""});
        } else if (!sent.empty()) {
            Sent& last = sent.back();
            last.params += (last.params.empty() ? "" : " ") + epdtest::Hex(wire[i].value);
        }
    }
    return sent;
}

// The parameters of the first `command` sent, or "-".
std::string First(const std::vector<Sent>& sent, uint8_t command) {
    for (const Sent& s : sent) {
        if (s.command == command) {
            return s.params;
        }
    }
    // The same mark as in the table, so a row can also demand that a command is not sent. A
    // command sent without parameters gives an empty string instead.
    return "-";
}

// The parameters of every `command` sent, joined by ", ".
std::string Each(const std::vector<Sent>& sent, uint8_t command) {
    std::string all;
    for (const Sent& s : sent) {
        if (s.command == command) {
            all += (all.empty() ? "" : ", ") + s.params;
        }
    }
    return all.empty() ? "-" : all;
}

size_t ParameterBytes(const std::vector<Sent>& sent, uint8_t command) {
    size_t bytes = 0;
    for (const Sent& s : sent) {
        if (s.command == command && !s.params.empty()) {
            // Each byte is two hex digits with a space between bytes, so n bytes take 3n - 1
            // characters: "C7 00 00" has 8, and (8 + 1) / 3 = 3.
            bytes += (s.params.size() + 1) / 3;
        }
    }
    return bytes;
}

class PanelBytes : public testing::TestWithParam<const epd::Panel*> {
  protected:
    void SetUp() override {
        epdtest::StartBoard(epdtest::QuietSettings(), EpdPanelPath::kStreaming);
        const std::map<std::string, FactsRow> facts = ReadFacts();
        const auto row = facts.find(std::string(panel().name));
        // A fatal failure in SetUp keeps the test body from running, and the return comes before
        // the iterator is used.
        ASSERT_NE(row, facts.end()) << panel().name << " is not in docs/panels.md's table";
        facts_ = row->second;
    }
    const epd::Panel& panel() const { return *GetParam(); }
    // The lookup adds an empty string for a column the table lacks, which differs from "-" for a
    // command not sent.
    const std::string& Fact(const char* column) { return facts_[column]; }

    const epd::BusyLimit limit{};
    FactsRow facts_;
};

TEST_P(PanelBytes, ItsSetUpAndFullRefreshAreWhatTheTableSays) {
    const std::vector<uint8_t> plane(panel().PlaneBytes(), 0xFF);
    const size_t start = epdsim::Wire().size();
    epd::InitPanel(panel(), limit);
    epd::ShowPlanes(panel(), plane.data(), plane.data(), limit);
    epd::SleepPanel(panel());
    const std::vector<Sent> sent = SentFrom(start);
    for (const auto& [column, command] : std::map<std::string, uint8_t>{{"01", 0x01},
                                                                        {"11", 0x11},
                                                                        {"44", 0x44},
                                                                        {"45", 0x45},
                                                                        {"3C", 0x3C},
                                                                        {"21 full", 0x21},
                                                                        {"18", 0x18},
                                                                        {"22 full", 0x22}}) {
        // Only the first sending of a command is held to the table here; later ones in the cycle
        // are not compared.
        EXPECT_EQ(First(sent, command), Fact(column.c_str())) << column;
    }
    EXPECT_EQ(ParameterBytes(sent, 0x24), panel().PlaneBytes());
    EXPECT_EQ(ParameterBytes(sent, 0x26), panel().PlaneBytes()) << "the second RAM, whole";
    EXPECT_EQ(Each(sent, 0x10), "01") << "deep sleep ends the cycle";
}

TEST_P(PanelBytes, ItsFastRefreshIsWhatTheTableSays) {
    if (!panel().Has(epd::RefreshMode::kFast)) {
        EXPECT_EQ(Fact("22 fast"), "-");
        return;
    }
    const std::vector<uint8_t> plane(panel().PlaneBytes(), 0xFF);
    epd::InitPanel(panel(), limit, epd::RefreshMode::kFast);
    // Taken after InitPanel, so only what the fast refresh itself sends is compared; the partial
    // test below starts before its init.
    const size_t start = epdsim::Wire().size();
    epd::ShowPlanesFast(panel(), plane.data(), plane.data(), limit);
    const std::vector<Sent> sent = SentFrom(start);
    EXPECT_EQ(First(sent, 0x1A), Fact("1A fast"));
    // All sendings are joined in order, so their number and sequence must match the table too.
    EXPECT_EQ(Each(sent, 0x22), Fact("22 fast"));
}

TEST_P(PanelBytes, ItsPartialRefreshIsWhatTheTableSaysAndSendsOnlyItsWindow) {
    if (!panel().Has(epd::RefreshMode::kPartial)) {
        EXPECT_EQ(Fact("22 partial"), "-");
        EXPECT_EQ(Fact("21 partial"), "-");
        return;
    }
    std::vector<uint8_t> shown(panel().PlaneBytes(), 0xFF);
    std::vector<uint8_t> next = shown;
    // 32 x 32 pixels from (16, 40): four bytes of 32 rows.
    for (size_t row = 40; row < 72; ++row) {
        for (size_t byte = 2; byte < 6; ++byte) {
            next[row * panel().row_bytes + byte] = 0x00;
        }
    }
    // The changed block starts at pixel 16, byte 16 / 8 = 2, and is 32 / 8 = 4 bytes wide, so the
    // window must fit it exactly.
    const epd::PlaneWindow window = epd::ChangedWindow(panel(), shown.data(), next.data());
    EXPECT_EQ(window.first_byte, 2);
    EXPECT_EQ(window.bytes, 4);
    EXPECT_EQ(window.first_row, 40);
    EXPECT_EQ(window.rows, 32);
    const size_t start = epdsim::Wire().size();
    epd::InitPanel(panel(), limit, epd::RefreshMode::kPartial);
    epd::ShowPlanesPartial(panel(), next.data(), shown.data(), window, limit);
    const std::vector<Sent> sent = SentFrom(start);
    EXPECT_EQ(First(sent, 0x21), Fact("21 partial"));
    EXPECT_EQ(Each(sent, 0x22), Fact("22 partial"));
    // That is 256 bytes: 128 before the refresh and 128 after it.
    EXPECT_EQ(ParameterBytes(sent, 0x24), 2u * 4 * 32) << "the window's rows, before and after";
    EXPECT_EQ(ParameterBytes(sent, 0x26), 2u * 4 * 32);
}

// GoogleTest allows only letters, digits and underscores in these names, so "2.9-bwr" becomes
// "2_9_bwr".
std::string PanelName(const testing::TestParamInfo<const epd::Panel*>& info) {
    std::string name(info.param->name);
    for (char& c : name) {
        c = (c == '.' || c == '-') ? '_' : c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, PanelBytes,
                         testing::ValuesIn(epd::Panels().begin(), epd::Panels().end()), PanelName);

TEST(PanelTable, NamesEveryPanelOnce) {
    std::string names;
    for (const epd::Panel* panel : epd::Panels()) {
        // Comparing pointers shows the name is unique: of two panels sharing one, at least one
        // would look up the other.
        EXPECT_EQ(epd::FindPanel(panel->name), panel);
        names += (names.empty() ? "" : ", ") + std::string(panel->name);
    }
    EXPECT_EQ(names, epd::PanelNames());
    // The start of a name, as in "2.9-bwr", must not match.
    EXPECT_EQ(epd::FindPanel("2.9"), nullptr);
    EXPECT_EQ(ReadFacts().size(), epd::Panels().count) << "docs/panels.md has a row for each";
}

}  // namespace
