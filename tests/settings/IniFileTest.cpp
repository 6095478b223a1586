#include "settings/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::literals;

namespace dorvak {
namespace {

// A file as Notepad saves it as "Unicode": the byte-order mark FF FE, then
// UTF-16 little-endian code units.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The same in big-endian order, behind FE FF.
std::string Utf16Be(std::u16string_view text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// UTF-16 code units of UTF-8 text with characters up to U+FFFF.
std::u16string Widen(std::string_view utf8) {
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        auto tail = [&](std::size_t k) { return static_cast<char16_t>(utf8[i + k] & 0x3F); };
        if (lead < 0x80) {
            units += lead;
            i += 1;
        } else if (lead < 0xE0) {
            units += static_cast<char16_t>(((lead & 0x1F) << 6) | tail(1));
            i += 2;
        } else {
            units += static_cast<char16_t>(((lead & 0x0F) << 12) | (tail(1) << 6) | tail(2));
            i += 3;
        }
    }
    return units;
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dorvak-ini-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        SetSettingsDirectoryForTesting(dir_.string());
    }
    void TearDown() override {
        SetSettingsDirectoryForTesting("");
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    fs::path file() const { return dir_ / "Set.ini"; }

    void writeFile(const std::string& content) const {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << content;
    }

    std::string readFile() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }

    // Asserts that the write is refused with the path in the message and
    // leaves the file as it was.
    void expectRefused(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& before) const {
        try {
            WriteIniValue(section, key, value, "Set.ini");
            ADD_FAILURE() << "write of " << key << " was not refused";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + file().string());
        }
        if (fs::is_regular_file(file())) {
            EXPECT_EQ(readFile(), before);
        }
    }

    fs::path dir_;
};

struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(IniFileTest, ReadsValuesLikeTheProfileRoutines) {
    const std::vector<ReadCase> cases = {
        {"plain", "[Postavke]\nRabat=12,5\n", "Postavke", "Rabat", "12,5"},
        {"names are case-blind", "[POSTAVKE]\nrAbAt=7\n", "postavke", "RABAT", "7"},
        {"text after the first equals", "[Postavke]\nwww=http://x/?a=b\n", "Postavke", "www",
         "http://x/?a=b"},
        {"blanks around names and value", "  [ Postavke ]  \n  Rabat \t=  12,5 \t\n", "Postavke",
         "Rabat", "12,5"},
        {"one pair of matching quotes dropped", "[Postavke]\nwww=\"http://x\"\nA='5'\n", "Postavke",
         "www", "http://x"},
        {"unmatched quotes kept", "[Postavke]\nwww=\"http://x'\n", "Postavke", "www",
         "\"http://x'"},
        {"CRLF endings", "[Postavke]\r\nPDV=25\r\n", "Postavke", "PDV", "25"},
        {"no final newline", "[Postavke]\nPDV=25", "Postavke", "PDV", "25"},
        {"empty value", "[Postavke]\nRabat=\n", "Postavke", "Rabat", ""},
        {"missing key", "[Postavke]\nPDV=25\n", "Postavke", "Rabat", ""},
        {"key in another section", "[Drugo]\nRabat=5\n[Postavke]\n", "Postavke", "Rabat", ""},
        {"key before any section", "Rabat=5\n[Postavke]\n", "Postavke", "Rabat", ""},
        {"first duplicate wins", "[Postavke]\nRabat=1\nRabat=2\n[postavke]\nRabat=3\n", "Postavke",
         "Rabat", "1"},
        {"a repeated section is not looked at", "[Postavke]\nPDV=1\n[X]\n[Postavke]\nRabat=3\n",
         "Postavke", "Rabat", ""},
        {"comment is not a key", "[Postavke]\n;Rabat=5\n", "Postavke", "Rabat", ""},
        {"line without equals", "[Postavke]\nRabat\n", "Postavke", "Rabat", ""},
        {"header without bracket opens its section", "[Postavke]\nPDV=1\n[Drugo\nRabat=5\n",
         "Postavke", "Rabat", ""},
        {"header without bracket is named to the line's end", "[ Postavke \t\nRabat=5\n",
         "Postavke", "Rabat", "5"},
        {"text after the closing bracket is no key", "[Postavke]Rabat=5\n", "Postavke", "Rabat",
         ""},
        {"vertical tab is a blank", "[Postavke]\nRabat\v=\v5\v\n", "Postavke", "Rabat", "5"},
        {"stray control bytes spoil only their line", "[Postavke]\nRabat=5\n\0\x01\x02"s,
         "Postavke", "Rabat", "5"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Postavke]\nRabat=4\n", "Postavke", "Rabat", "4"},
        {"Windows-1250 text arrives as UTF-8", "[Postavke]\nwww=\x9a\xe8\xe6\n", "Postavke", "www",
         "ščć"},
    };
    for (const auto& c : cases) {
        writeFile(c.content);
        EXPECT_EQ(ReadIniValue(c.section, c.key, "Set.ini"), c.expected) << c.what;
    }
}

TEST_F(IniFileTest, ReadsEmptyTextWhenTheFileCannotBeRead) {
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "");
    fs::create_directory(file());
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "");
}

TEST_F(IniFileTest, AFifoNamedLikeTheFileNeitherHangsNorIsReplaced) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "");
    expectRefused("Postavke", "Rabat", "1", "");
    EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(IniFileTest, CutsLongValuesAndSurvivesHugeLines) {
    const std::string huge(10 * 1024 * 1024, 'x');
    writeFile("[Postavke]\nJunk=" + huge + "\nRabat=" + huge + "\nPDV=25\n");
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), std::string(2047, 'x'));
    EXPECT_EQ(ReadIniValue("Postavke", "PDV", "Set.ini"), "25");
}

// As many letters as the profile routines' 2047-character buffer held: the
// units of the file's encoding count (bytes, or UTF-16 code units), and a
// character that would not fit whole is left out.
TEST_F(IniFileTest, CutsValuesAt2047UnitsOfTheFilesEncodingWithoutSplittingACharacter) {
    const std::string a2044(2044, 'a');
    struct CutCase {
        const char* what;
        std::string file;
        std::string expected;
    };
    auto bytesFile = [](const std::string& value) {
        return "[Postavke]\nwww=" + value + "\nRabat=5\n";
    };
    auto utf16File = [](const std::u16string& value) {
        return Utf16Le(u"[Postavke]\r\nwww=" + value + u"\r\nRabat=5\r\n");
    };
    auto repeat = [](int count, const std::string& text) {
        std::string out;
        for (int i = 0; i < count; ++i) out += text;
        return out;
    };
    const std::u16string u2045(2045, u'a');
    const std::vector<CutCase> cases = {
        {"UTF-8, two-byte character across the cut", bytesFile(a2044 + "aa\xc5\xa1"), a2044 + "aa"},
        {"UTF-8, three-byte character across the cut", bytesFile(a2044 + "a\xe2\x82\xac" + "b"),
         a2044 + "a"},
        {"UTF-8, four-byte character across the cut", bytesFile(a2044 + "\xf0\x9f\x98\x80"), a2044},
        {"UTF-8, character ending at the cut", bytesFile(a2044 + "a\xc5\xa1" + "bbb"),
         a2044 + "a\xc5\xa1"},
        {"Windows-1250, nothing but 0x9A", bytesFile(std::string(3000, '\x9a')), repeat(2047, "š")},
        {"Windows-1250 letters after ASCII", bytesFile(a2044 + std::string(20, '\x9e')),
         a2044 + "žžž"},
        // "\xc5\xa1" are two letters here ("Ĺˇ"), as the rest of the line shows.
        {"Windows-1250 that looks like UTF-8 at the cut", bytesFile(a2044 + "aa\xc5\xa1\x8a"),
         a2044 + "aaĹ"},
        {"UTF-16, letters count one unit each", utf16File(std::u16string(3000, u'š')),
         repeat(2047, "š")},
        {"UTF-16, surrogate pair ending at the cut", utf16File(u2045 + u"😀b"),
         std::string(2045, 'a') + "😀"},
        {"UTF-16, surrogate pair across the cut", utf16File(u2045 + u"a😀"), std::string(2046, 'a')},
    };
    for (const auto& c : cases) {
        writeFile(c.file);
        EXPECT_EQ(ReadIniValue("Postavke", "www", "Set.ini"), c.expected) << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "5") << c.what;
    }
}

TEST_F(IniFileTest, LooksBesideTheExecutableNotInTheWorkingDirectory) {
    SetSettingsDirectoryForTesting("");
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(SettingsFilePath("Set.ini"), (exe.parent_path() / "Set.ini").string());
    fs::current_path(before);
}

TEST_F(IniFileTest, CreatesFileSectionAndKeyOnFirstWrite) {
    WriteIniValue("Postavke", "Rabat", "12,5", "Set.ini");
    EXPECT_EQ(readFile(), "[Postavke]\nRabat=12,5\n");
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "12,5");

    // Blanks typed around the value are stored; reading ignores them.
    WriteIniValue("Postavke", "Rabat", " 12,5 ", "Set.ini");
    EXPECT_EQ(readFile(), "[Postavke]\nRabat= 12,5 \n");
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "12,5");
}

struct WriteCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(IniFileTest, WritesChangeOnlyTheOneValue) {
    const std::vector<WriteCase> cases = {
        {"replace keeps comments, order, CRLF and the missing final newline",
         "; Dorvak\r\n[Drugo]\r\nRabat=9\r\n\r\n[Postavke]\r\nwww=x\r\n  rabat =  5 \r\nPDV=25",
         "Postavke", "Rabat", "12,5",
         "; Dorvak\r\n[Drugo]\r\nRabat=9\r\n\r\n[Postavke]\r\nwww=x\r\n  rabat =12,5\r\nPDV=25"},
        {"first duplicate is the one replaced", "[Postavke]\nRabat=1\nRabat=2\n", "Postavke",
         "Rabat", "3", "[Postavke]\nRabat=3\nRabat=2\n"},
        {"new key goes to the end of its section, before blank lines",
         "[Postavke]\r\nwww=x\r\n\r\n[Drugo]\r\nA=1\r\n", "Postavke", "Rabat", "5",
         "[Postavke]\r\nwww=x\r\nRabat=5\r\n\r\n[Drugo]\r\nA=1\r\n"},
        {"new key after a last line without newline", "[Postavke]\nwww=x", "Postavke", "Rabat", "5",
         "[Postavke]\nwww=x\nRabat=5\n"},
        {"new key after a header that ends the file in a lone CR", "[Drugo]\r\n[Postavke\r",
         "Postavke", "Rabat", "5", "[Drugo]\r\n[Postavke\r\nRabat=5\r\n"},
        {"new section appended with the file's line ending", "[Drugo]\r\nA=1", "Postavke", "Rabat",
         "5", "[Drugo]\r\nA=1\r\n[Postavke]\r\nRabat=5\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[Postavke]\nRabat=4\n", "Postavke", "Rabat", "5",
         "\xEF\xBB\xBF[Postavke]\nRabat=5\n"},
        {"empty value", "[Postavke]\nRabat=5\n", "Postavke", "Rabat", "", "[Postavke]\nRabat=\n"},
    };
    for (const auto& c : cases) {
        writeFile(c.before);
        WriteIniValue(c.section, c.key, c.value, "Set.ini");
        EXPECT_EQ(readFile(), c.after) << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"Set.ini"}) << c.what;
    }
}

// Random small files in every shape the tables use, in every encoding, with
// letters in both Windows-1250 and UTF-8 and stray control bytes: each write
// must read back as written and leave every other value as it read before.
TEST_F(IniFileTest, AWriteChangesNoOtherValue) {
    // Hundreds of synced writes: on tmpfs they cost nothing.
    if (fs::is_directory("/dev/shm")) {
        std::string pattern = "/dev/shm/dorvak-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        fs::remove_all(dir_);
        dir_ = pattern;
        SetSettingsDirectoryForTesting(dir_.string());
    }
    const std::vector<std::string> sections = {"Postavke", "postavke", "Drugo"};
    const std::vector<std::string> keys = {"Rabat", "RABAT", "PDV", "www"};
    const std::vector<std::string> junk = {
        "; komentar", "",          "  ",          "[Slomljeno", "bez jednakosti", "=5",
        "[]",         "; Čakovec", "www=Šibenik", "PDV=2\0 5"s, "[Dr\x01ugo]",    "Rabat=\x01"};
    // Windows-1250 letters only where the file has no byte-order mark.
    const std::vector<std::string> codePageJunk = {"; \xC8iovo", "www=\x8Aibenik", "Rabat=1\x9A"};
    std::mt19937 random(20261211);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 400; ++round) {
        const int encoding = static_cast<int>(random() % 5);  // 0-2 bytes, 3 UTF-16 LE, 4 BE
        const std::string eol = random() % 2 ? "\r\n" : "\n";
        std::string content = encoding == 0 ? "\xEF\xBB\xBF" : "";
        const int lines = static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) {
            switch (random() % 4) {
                case 0:
                    content += '[';
                    content += pick(sections);
                    content += ']';
                    break;
                case 1:
                    content += encoding == 2 && random() % 2 ? pick(codePageJunk) : pick(junk);
                    break;
                default:
                    content +=
                        pick(keys) + (random() % 2 ? " = " : "=") + std::to_string(random() % 100);
            }
            if (i + 1 < lines || random() % 2) content += eol;
        }
        if (encoding == 3) content = Utf16Le(Widen(content));
        if (encoding == 4) content = Utf16Be(Widen(content));
        writeFile(content);
        auto readAll = [&] {
            std::vector<std::string> values;
            for (const char* section : {"Postavke", "Drugo"}) {
                for (const char* key : {"Rabat", "PDV", "www"}) {
                    values.push_back(ReadIniValue(section, key, "Set.ini"));
                }
            }
            return values;
        };
        std::vector<std::string> expected = readAll();
        const int s = static_cast<int>(random() % 2);
        const int k = static_cast<int>(random() % 3);
        std::string tag = "v";
        tag += std::to_string(round);
        if (random() % 3 == 0) tag += "š";
        const std::string value = random() % 4 == 0 ? std::string() : ' ' + tag + ' ';
        WriteIniValue(s == 0 ? "POSTAVKE" : "Drugo",
                      k == 0   ? "rabat"
                      : k == 1 ? "PDV"
                               : "WWW",
                      value, "Set.ini");
        expected[static_cast<std::size_t>(s * 3 + k)] = value.empty() ? "" : tag;
        ASSERT_EQ(readAll(), expected) << "file was:\n" << content;
    }
}

// Files as shops bring them from Windows, and as editors and old disks
// leave them: each reads as the profile routines read it, takes a discount,
// and keeps its encoding, its line endings and every other byte.
TEST_F(IniFileTest, EachFileReadsAsOnWindowsAndTakesADiscountKeepingEveryOtherByte) {
    struct FileCase {
        const char* what;
        std::string before;
        const char* www;
        const char* rabat;
        const char* pdv;
        std::string after;  // once "12,5" is written under Rabat
    };
    const std::vector<FileCase> cases = {
        {"Notepad's Unicode: UTF-16 little-endian, CRLF",
         Utf16Le(u"[Postavke]\r\nwww=http://www.šibenik.hr\r\nRabat=10\r\nPDV=25\r\n"),
         "http://www.šibenik.hr", "10", "25",
         Utf16Le(u"[Postavke]\r\nwww=http://www.šibenik.hr\r\nRabat=12,5\r\nPDV=25\r\n")},
        {"UTF-16 big-endian", Utf16Be(u"[Postavke]\r\nRabat=10\r\nwww=http://čakovec.hr\r\n"),
         "http://čakovec.hr", "10", "",
         Utf16Be(u"[Postavke]\r\nRabat=12,5\r\nwww=http://čakovec.hr\r\n")},
        {"UTF-16 without the key or a final line break",
         Utf16Le(u"; Đakovo\r\n[Postavke]\r\nwww=http://x.hr/😀"), "http://x.hr/😀", "", "",
         Utf16Le(u"; Đakovo\r\n[Postavke]\r\nwww=http://x.hr/😀\r\nRabat=12,5\r\n")},
        {"UTF-16 with a stray NUL in a comment",
         Utf16Le(u"; stari\0 komentar\r\n[Postavke]\r\nRabat=10\r\nPDV=25\r\n"sv), "", "10", "25",
         Utf16Le(u"; stari\0 komentar\r\n[Postavke]\r\nRabat=12,5\r\nPDV=25\r\n"sv)},
        {"UTF-16 ending in an odd byte", Utf16Le(u"[Postavke]\r\nPDV=25") + "\x0D", "", "", "25",
         Utf16Le(u"[Postavke]\r\nPDV=25\r\nRabat=12,5\r\n") + "\x0D"},
        {"Windows-1250, CRLF",
         "[Postavke]\r\nwww=http://www.\x9aibenik.hr\r\nRabat=10\r\nPDV=25\r\n",
         "http://www.šibenik.hr", "10", "25",
         "[Postavke]\r\nwww=http://www.\x9aibenik.hr\r\nRabat=12,5\r\nPDV=25\r\n"},
        {"Windows-1250 without the key, before another section",
         "; \xC8iovo\r\n[Postavke]\r\nwww=http://www.\xE8iovo.hr\r\n\r\n[Drugo]\r\n",
         "http://www.čiovo.hr", "", "",
         "; \xC8iovo\r\n[Postavke]\r\nwww=http://www.\xE8iovo.hr\r\nRabat=12,5\r\n\r\n[Drugo]\r\n"},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF[Postavke]\nwww=http://šibenik.hr\nRabat=10\n", "http://šibenik.hr", "10", "",
         "\xEF\xBB\xBF[Postavke]\nwww=http://šibenik.hr\nRabat=12,5\n"},
        {"UTF-8 without a mark", "[Postavke]\nwww=http://čakovec.hr\nRabat=10\nPDV=25\n",
         "http://čakovec.hr", "10", "25",
         "[Postavke]\nwww=http://čakovec.hr\nRabat=12,5\nPDV=25\n"},
        {"Windows-1250 with a line added in UTF-8: each line reads on its own",
         "; \xC8iovo\r\n[Postavke]\r\nRabat=10\r\nwww=http://šibenik.hr\n", "http://šibenik.hr",
         "10", "", "; \xC8iovo\r\n[Postavke]\r\nRabat=12,5\r\nwww=http://šibenik.hr\n"},
        {"stray NUL in another key's line", "[Postavke]\nwww=x\nPDV=2\0 5\nRabat=10\n"s, "x", "10",
         "", "[Postavke]\nwww=x\nPDV=2\0 5\nRabat=12,5\n"s},
        {"stray NUL in the discount's own line", "[Postavke]\nRabat=1\0,5\nPDV=25\n"s, "", "", "25",
         "[Postavke]\nRabat=1\0,5\nPDV=25\nRabat=12,5\n"s},
        {"stray control byte in a later header: its keys stay its own",
         "[Postavke]\nwww=x\n[Dr\x01ugo]\nRabat=9\n", "x", "", "",
         "[Postavke]\nwww=x\nRabat=12,5\n[Dr\x01ugo]\nRabat=9\n"},
        {"header missing its bracket", "[Postavke\r\nRabat=10\r\nPDV=25\r\n", "", "10", "25",
         "[Postavke\r\nRabat=12,5\r\nPDV=25\r\n"},
        {"repeated section: only the first counts",
         "[Postavke]\nwww=x\n\n[Drugo]\nA=1\n[postavke]\nRabat=10\nPDV=25\n", "x", "", "",
         "[Postavke]\nwww=x\nRabat=12,5\n\n[Drugo]\nA=1\n[postavke]\nRabat=10\nPDV=25\n"},
    };
    for (const auto& c : cases) {
        writeFile(c.before);
        EXPECT_EQ(ReadIniValue("Postavke", "www", "Set.ini"), c.www) << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), c.rabat) << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "PDV", "Set.ini"), c.pdv) << c.what;
        WriteIniValue("Postavke", "Rabat", "12,5", "Set.ini");
        EXPECT_EQ(readFile(), c.after) << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "12,5") << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "www", "Set.ini"), c.www) << c.what;
        EXPECT_EQ(ReadIniValue("Postavke", "PDV", "Set.ini"), c.pdv) << c.what;
    }
}

// A value with letters goes in in the file's own encoding; where the code
// page has no such letter, or its bytes would read as UTF-8, the line is
// UTF-8, which reads back since each line is read on its own.
TEST_F(IniFileTest, StoresLettersInTheFilesOwnEncoding) {
    const std::string windows = "[Postavke]\r\nwww=x\r\n; \xC8iovo\r\n";
    const std::vector<WriteCase> cases = {
        {"Windows-1250", windows, "Postavke", "www", "http://čiovo.hr",
         "[Postavke]\r\nwww=http://\xE8iovo.hr\r\n; \xC8iovo\r\n"},
        {"UTF-16", Utf16Be(u"[Postavke]\r\nwww=x\r\n"), "Postavke", "www", "http://čakovec.hr",
         Utf16Be(u"[Postavke]\r\nwww=http://čakovec.hr\r\n")},
        {"UTF-8", "[Postavke]\nwww=x\n", "Postavke", "www", "http://čakovec.hr",
         "[Postavke]\nwww=http://čakovec.hr\n"},
        {"a letter Windows-1250 lacks", windows, "Postavke", "www", "Ωmega",
         "[Postavke]\r\nwww=Ωmega\r\n; \xC8iovo\r\n"},
        {"letters whose Windows-1250 bytes form UTF-8", windows, "Postavke", "www", "ĆŠ",
         "[Postavke]\r\nwww=ĆŠ\r\n; \xC8iovo\r\n"},
        {"a new section and key", windows, "Šifre", "Čitač", "Ž",
         windows + "[\x8Aifre]\r\n\xC8ita\xE8=\x8E\r\n"},
    };
    for (const auto& c : cases) {
        writeFile(c.before);
        WriteIniValue(c.section, c.key, c.value, "Set.ini");
        EXPECT_EQ(readFile(), c.after) << c.what;
        EXPECT_EQ(ReadIniValue(c.section, c.key, "Set.ini"), c.value) << c.what;
    }
}

TEST_F(IniFileTest, ReplacesAValueAfterAHugeLine) {
    const std::string huge(10 * 1024 * 1024, 'x');
    writeFile("[Postavke]\nJunk=" + huge + "\nRabat=1\n");
    WriteIniValue("Postavke", "Rabat", "2", "Set.ini");
    EXPECT_EQ(readFile(), "[Postavke]\nJunk=" + huge + "\nRabat=2\n");
}

TEST_F(IniFileTest, KeepsTheFilesPermissions) {
    writeFile("[Postavke]\nRabat=1\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    WriteIniValue("Postavke", "Rabat", "2", "Set.ini");
    EXPECT_EQ(fs::status(file()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    fs::create_directory(dir_ / "real");
    {
        std::ofstream out(dir_ / "real" / "Set.ini", std::ios::binary);
        out << "[Postavke]\nRabat=1\n";
    }
    fs::create_symlink(dir_ / "real" / "Set.ini", file());
    WriteIniValue("Postavke", "Rabat", "2", "Set.ini");
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(), "[Postavke]\nRabat=2\n");
}

TEST_F(IniFileTest, RefusedWritesRaiseAndLeaveTheFileAsItWas) {
    const std::string before = "[Postavke]\r\nRabat=1\r\n";
    writeFile(before);
    // Text that would not read back as written is refused, not mangled.
    expectRefused("Postavke", "Rabat", "1\r\nPDV=99", before);
    expectRefused("Postavke", "Rabat", "1\0"s, before);
    expectRefused("Postavke", "Rabat", "1\x01", before);
    expectRefused("Postavke", "Ra=bat", "1", before);
    expectRefused("Postavke", ";Rabat", "1", before);
    expectRefused("Postavke", " Rabat", "1", before);
    expectRefused("Post]avke", "Rabat", "1", before);
    expectRefused("", "Rabat", "1", before);
    expectRefused("Postavke", "", "1", before);
    // Values come as UTF-8; a code-page byte handed in is no text to store.
    expectRefused("Postavke", "www", "\x9a", before);

    // Read-only is honoured even when running as root.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read);
    expectRefused("Postavke", "Rabat", "2", before);
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(), std::vector<std::string>{"Set.ini"});
}

TEST_F(IniFileTest, RefusesWhenThePathIsNoFileOrTheDirectoryIsMissing) {
    fs::create_directory(file());
    expectRefused("Postavke", "Rabat", "1", "");
    EXPECT_TRUE(fs::is_directory(file()));

    SetSettingsDirectoryForTesting((dir_ / "missing").string());
    try {
        WriteIniValue("Postavke", "Rabat", "1", "Set.ini");
        ADD_FAILURE() << "write into a missing directory was not refused";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + (dir_ / "missing/Set.ini").string());
    }
}

// Read-only is honoured even when running as root, who could still create
// and rename files there.
TEST_F(IniFileTest, RefusesInAReadOnlyDirectory) {
    const std::string before = "[Postavke]\nRabat=1\n";
    writeFile(before);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    expectRefused("Postavke", "Rabat", "2", before);
    EXPECT_EQ(entries(), std::vector<std::string>{"Set.ini"});

    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove(file());
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    expectRefused("Postavke", "Rabat", "2", "");
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace dorvak
