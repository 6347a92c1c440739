// The parameter file: the writer's bytes against golden files, writer and
// reader agreeing for every mode and mask, and the reader over single lines.
#include <gtest/gtest.h>

#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "param_slots.h"
#include "params.h"
#include "test_catalog.h"

namespace
{

// Every slot and what it holds ("<null>" for an unset slot).
std::map<char **, std::string> snapshot()
{
    // Keyed by slot address, so a slot that rows of two tables share, such as preferredServer,
    // counts once. Two snapshots can then be compared to see which slots a line changed.
    std::map<char **, std::string> s;
    for (CfgParam *table : allParamTables())
        for (CfgParam *row = table; row->label != nullptr; row++)
            s[row->value] = *row->value ? *row->value : "<null>";
    return s;
}

// Collects the writer's output for one mode and mask in memory. A writer that reports failure
// fails the test, but whatever it wrote is still returned.
std::string render(int mode, int mask)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buf, &size);
    EXPECT_NE(fp, nullptr);
    if (fp == nullptr)
        return "";
    EXPECT_EQ(cfg_createInpFile(fp, mode, mask), 0);
    // The stream sets buf and size for good only when it is flushed or closed, so both are read
    // after this. The buffer then belongs to the caller and is freed below.
    fclose(fp);
    std::string out(buf, size);
    free(buf);
    return out;
}

// Finds the golden file next to this source through __FILE__. Without a slash in that path, rfind
// gives npos, npos + 1 wraps to 0, and the name is taken relative to the working directory. A file
// that cannot be opened fails the test here and gives an empty string.
std::string golden(const char *name)
{
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/') + 1) + "golden/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each piece keeps its newline, as the reader would get it from a file: "a\nb" gives "a\n" and
// "b". Text that ends in a newline adds no empty last piece, and empty text gives none.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Runs the reader on a private copy of line (which may hold NUL bytes).
int readLine(const std::string &line, int mask)
{
    // The iterator range leaves out the string's own terminator, so one is added. It also gives an
    // empty line a real buffer holding just a NUL.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    return cfg_getParams(buf.data(), mask);
}

// The slots are globals shared by the whole process, so they are emptied on both sides of each
// test. A test that sets a slot needs no cleanup of its own.
class Form : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        clearValueSlots();
    }
    void TearDown() override
    {
        clearValueSlots();
    }
};

TEST_F(Form, GoldenInstallAllModules)
{
    // slot before default, an empty slot counts as unset
    cfg_setSlot(&adminName, "CN=root.O=corp");
    // Set but empty: the golden file must show what an unset slot would give.
    cfg_setSlot(&treeName, "");
    cfg_setSlot(&dbFilesDir, "/srv/dib");
    cfg_setSlot(&overWriteStr, "");
    cfg_setSlot(&preferredServer, "ldap1");
    EXPECT_EQ(render(CFG_INSTALL, 7), golden("install_7.inp"));
}

TEST_F(Form, GoldenFewRows)
{
    // The mask picks module tables by bit: 1 is tarn, 2 pellam and 4 veldra. With 0 no module is
    // picked.
    EXPECT_EQ(render(CFG_UNINSTALL, 1), golden("uninstall_1.inp"));
    EXPECT_EQ(render(CFG_UPGRADE, 4), golden("upgrade_4.inp"));
    EXPECT_EQ(render(CFG_INSTALL, 0), golden("install_0.inp"));
}

// The writer looks up its fixed texts, the descriptions and the mode's name,
// never the labels, examples or module names; the block format is looked up once
// and kept for the rest of the process.
TEST_F(Form, CatalogTexts)
{
    // An earlier render in this process may have stored the untranslated format already. Clearing
    // the pointer makes the next render look it up again, this time in the test catalog.
    const char *savedFormat = paramformat;
    paramformat = nullptr;
    TestCatalog cat;
    // The entries for "Create TARN Tree", "NO" and "tarn" are traps: a label, an example and a
    // module name. Their translations show up only if the writer looks up something it must not.
    bool on = cat.on({
        {"# TARNCFG: %s Parameters\n", "# TC %s\n"},
        {"# Common Input Parameters for %s\n\n", "# Common %s\n\n"},
        {"# Parameters Specific to %s module\n", "# Module %s\n"},
        {"%s\n# ParamName: %s\n# Description: %s\n# Example: %s%s:%s\n# Required: "
         "%s\n%s\n%s:%s\n\n",
         "%s\n# Name: %s\n# Text: %s\n# Like: %s%s:%s\n# Need: %s\n%s\n%s:%s\n\n"},
        {"Required", "Must"},
        {"Optional", "May"},
        {"**********", "***** empty"},
        {"Install a fresh TARN tree", "Fresh tree"},
        {"Create TARN Tree", "Baum"},
        {"NO", "NEIN"},
        {"tarn", "TARN-X"},
        {"Install", "Einrichten"},
    });
    std::string translated = on ? render(CFG_INSTALL, 1) : "";
    cat.off();
    std::string later = render(CFG_INSTALL, 1);
    const char *usedFormat = paramformat;
    // Put back before the skip below can leave the test. Other tests search the output for "#
    // ParamName: ", which the translated format does not contain.
    paramformat = savedFormat;
    if (!on)
        GTEST_SKIP() << "no C.UTF-8 locale";

    // the mode's name is the catalog's, in both header lines
    EXPECT_EQ(translated.compare(0, 15, "# TC Einrichten"), 0) << translated;
    EXPECT_NE(translated.find("# Common Einrichten\n\n"), std::string::npos);
    EXPECT_NE(translated.find("# Module tarn\n\n"), std::string::npos);
    EXPECT_NE(translated.find("# Name: Create TARN Tree\n# Text: Fresh tree\n"
                              "# Like: Create TARN Tree:NO\n# Need: Must\n"),
              std::string::npos);
    EXPECT_NE(translated.find("# Need: May\n"), std::string::npos);
    // The translated placeholder still starts with five asterisks. The reader refuses such values,
    // so a translation that dropped them would be read back as a real value.
    EXPECT_NE(translated.find("\nCreate TARN Tree:***** empty\n"), std::string::npos);
    // untranslated descriptions stay as they are
    EXPECT_NE(
        translated.find("# Text: The directory in which the TARN database files are stored\n"),
        std::string::npos);
    for (const char *never : {"Baum", "NEIN", "TARN-X"})
        EXPECT_EQ(translated.find(never), std::string::npos) << never;

    // back in the C locale the header is untranslated, the stored format stays
    EXPECT_EQ(later.compare(0, 30, "# TARNCFG: Install Parameters\n"), 0);
    EXPECT_NE(later.find("# Name: Create TARN Tree\n# Text: Install a fresh TARN tree\n"),
              std::string::npos);
    EXPECT_STREQ(usedFormat,
                 "%s\n# Name: %s\n# Text: %s\n# Like: %s%s:%s\n# Need: %s\n%s\n%s:%s\n\n");
}

TEST_F(Form, CommandLineModeDiffersOnlyInHeader)
{
    std::string upgrade = render(CFG_UPGRADE, 4);
    std::string cmdline = render(CFG_CMDLINE, 4);
    const std::string up1 = "# TARNCFG: Upgrade Parameters\n";
    const std::string cl1 = "# TARNCFG: Command Line Parameters\n";
    const std::string up4 = "# Common Input Parameters for Upgrade\n";
    const std::string cl4 = "# Common Input Parameters for Command Line\n";
    // The sizes and positions checked here are used to cut the texts apart below; a missing header
    // line must stop the test before that arithmetic.
    ASSERT_EQ(upgrade.compare(0, up1.size(), up1), 0);
    ASSERT_EQ(cmdline.compare(0, cl1.size(), cl1), 0);
    size_t up4At = upgrade.find(up4), cl4At = cmdline.find(cl4);
    ASSERT_NE(up4At, std::string::npos);
    ASSERT_NE(cl4At, std::string::npos);
    // The two lines that name the mode are cut out. What stands between them and all that follows
    // the second must be equal byte for byte.
    EXPECT_EQ(upgrade.substr(up1.size(), up4At - up1.size()),
              cmdline.substr(cl1.size(), cl4At - cl1.size()));
    EXPECT_EQ(upgrade.substr(up4At + up4.size()), cmdline.substr(cl4At + cl4.size()));
}

TEST_F(Form, MaskBitsWithoutModuleRowAreIgnored)
{
    // 0xF8 has the three module bits clear, so it must act like 0. 0xF9 adds bit 0 alone and must
    // act like 1.
    EXPECT_EQ(render(CFG_INSTALL, 0xF8), render(CFG_INSTALL, 0));
    EXPECT_EQ(render(CFG_UNINSTALL, 0xF9), render(CFG_UNINSTALL, 1));
}

TEST_F(Form, RowSwitchedOffIsNotWritten)
{
    // The row is reached by its index, so the label is checked first: a reordered table stops the
    // test here and not with a misleading result.
    CfgParam *dib = &tarn_params[3];
    ASSERT_STREQ(dib->label, "DB Files Dir");
    int saved = dib->modes;
    dib->modes = 0;
    std::string out = render(CFG_INSTALL, 1);
    // The table is global, so the row is restored before any check.
    dib->modes = saved;
    EXPECT_EQ(out.find("DB Files Dir"), std::string::npos);
    // The neighbouring rows are still written, here with the placeholder of a row that has no
    // value.
    EXPECT_NE(out.find("IP Address:**********\n"), std::string::npos);
}

// Every line the writer produces is skipped by the reader or read back into
// the slot of its own row, with the text that was written. With every slot
// filled, each block's value line is taken in and changes nothing.
void checkRoundTrip(int mode, int mask, bool filled)
{
    const std::string tag = "# ParamName: ";
    std::string label; // of the block being read
    // Starts as true so that a value line stored before the first block fails the check below.
    bool taken = true; // its value line was stored already
    size_t blocks = 0, stored = 0;
    for (const std::string &line : splitLines(render(mode, mask))) {
        SCOPED_TRACE(line);
        if (line.compare(0, tag.size(), tag) == 0) {
            // The last 1 taken off is the newline: "# ParamName: Tree Name\n" has 23 characters,
            // 13 of them the tag, which leaves the 9 of the label.
            label = line.substr(tag.size(), line.size() - tag.size() - 1);
            taken = false;
            blocks++;
        }
        auto before = snapshot();
        int r = readLine(line, mask);
        auto after = snapshot();
        if (r != 0) {
            // A skipped line must report -1 and leave all slots as they were.
            EXPECT_EQ(r, -1);
            EXPECT_EQ(after, before);
            continue;
        }
        stored++;
        // One block may store one value. A second stored line, for instance a comment line taken
        // for a value, stops the test.
        ASSERT_FALSE(taken);
        taken = true;
        ASSERT_EQ(line.compare(0, label.size() + 1, label + ":"), 0);
        // Takes off the label, the colon and the newline: for "Tree Name:T1\n", 13 - 9 - 2 leaves
        // the 2 characters of "T1".
        std::string value = line.substr(label.size() + 1, line.size() - label.size() - 2);
        int changed = 0;
        for (auto &kv : after)
            if (kv.second != before[kv.first]) {
                changed++;
                EXPECT_EQ(kv.second, value);
            }
        // No change is fine too: the slot may hold this text already, as when an earlier block
        // wrote to the same shared slot.
        EXPECT_LE(changed, 1);
        if (filled) {
            EXPECT_EQ(after, before);
        }
    }
    // Not asked of fresh slots, where a row without a default is written with the placeholder and
    // its line is refused.
    if (filled) {
        EXPECT_EQ(stored, blocks);
    }
}

TEST_F(Form, RoundTripFreshSlots)
{
    // Counting through the modes relies on their constants being consecutive. Masks 0 to 7 are all
    // the combinations of the three module bits.
    for (int mode = CFG_CMDLINE; mode <= CFG_UPGRADE; mode++)
        for (int mask = 0; mask <= 7; mask++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " mask " << mask);
            // The pass before stored defaults, which would otherwise count as set values in this
            // one.
            clearValueSlots();
            checkRoundTrip(mode, mask, false);
            // only defaults can be stored from a fresh file
            for (CfgParam *table : allParamTables())
                for (CfgParam *row = table; row->label != nullptr; row++)
                    if (*row->value != nullptr) {
                        // A slot shared by several rows is compared with the default of each, so
                        // those rows must agree on it.
                        EXPECT_STREQ(*row->value, row->defaultValue) << row->label;
                    }
        }
}

TEST_F(Form, RoundTripFilledSlots)
{
    for (int mode = CFG_CMDLINE; mode <= CFG_UPGRADE; mode++)
        for (int mask = 0; mask <= 7; mask++) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " mask " << mask);
            // Every slot then gets a text like "v:Tree Name x", whose colon and inner blank must
            // survive the trip. A shared slot keeps the text of the row set last, which does no
            // harm because values are compared by slot.
            clearValueSlots();
            for (CfgParam *table : allParamTables())
                for (CfgParam *row = table; row->label != nullptr; row++)
                    cfg_setSlot(row->value, (std::string("v:") + row->label + " x").c_str());
            checkRoundTrip(mode, mask, true);
        }
}

// One line for the reader. The line is a std::string so that it can hold NUL bytes. A null slot
// means that the line is refused and nothing may change.
struct LineCase {
    const char *name;
    std::string line;
    int mask;
    int result;
    char **slot;        // slot expected to change (result 0)
    const char *stored; // its new text
};

TEST_F(Form, ReaderLines)
{
    // With the 10 characters of "Tree Name:" the line is 6143 long, 6144 with its NUL. The table
    // keeps a pointer into this string, so it must outlive the cases.
    const std::string longValue(6133, 'v');
    // Refused lines mostly use mask 7, so that the refusal cannot come from an unpicked module. A
    // label must match exactly from the first character, up to the colon or an earlier
    // parenthesis. Blanks and tabs around the value go, a CR stays. The reader is given no mode,
    // so a row is stored whatever its modes. Strings with a NUL inside need their length spelled
    // out: "Tree Name\0:X\n" is 9 + 1 + 3 = 13.
    const LineCase cases[] = {
        {"plain", "Tree Name:CORPORATE_TREE\n", 0, 0, &treeName, "CORPORATE_TREE"},
        {"blanks around", "Tree Name:  CORPORATE_TREE \n", 0, 0, &treeName, "CORPORATE_TREE"},
        {"no newline", "Tree Name:T4", 0, 0, &treeName, "T4"},
        {"blank before colon", "Tree Name :X\n", 7, -1, nullptr, nullptr},
        {"lower-case label", "tree name:X\n", 7, -1, nullptr, nullptr},
        {"leading blank", " Tree Name:X\n", 7, -1, nullptr, nullptr},
        {"leading tab", "\tTree Name:X\n", 7, -1, nullptr, nullptr},
        {"leading CR", "\rTree Name:X\n", 7, -1, nullptr, nullptr},
        {"only newline", "\n", 7, -1, nullptr, nullptr},
        {"empty", "", 7, -1, nullptr, nullptr},
        {"comment", "#Tree Name:X\n", 7, -1, nullptr, nullptr},
        {"no colon", "Tree Name X\n", 7, -1, nullptr, nullptr},
        {"separator", std::string(72, '-') + "\n", 7, -1, nullptr, nullptr},
        {"nothing after colon", "Tree Name:\n", 7, -1, nullptr, nullptr},
        {"blanks and tabs only", "Tree Name: \t \t\n", 7, -1, nullptr, nullptr},
        {"newline-only value", "Tree Name:\n\n", 7, -1, nullptr, nullptr},
        {"inner blank kept", "Tree Name:\t two words \t\n", 0, 0, &treeName, "two words"},
        {"colons in value", "Admin Name and Context:CN=a:b::c:\n", 0, 0, &adminName, "CN=a:b::c:"},
        {"placeholder", "Tree Name:**********\n", 7, -1, nullptr, nullptr},
        {"five asterisks then text", "Tree Name:*****abc\n", 7, -1, nullptr, nullptr},
        {"blanks then five asterisks", "Tree Name:  *****\n", 7, -1, nullptr, nullptr},
        {"four asterisks", "Tree Name:****x\n", 0, 0, &treeName, "****x"},
        {"CRLF keeps CR", "Tree Name:T1\r\n", 0, 0, &treeName, "T1\r"},
        {"example line form", "Tree Name(ktl.base.tree-name):T2\n", 0, 0, &treeName, "T2"},
        {"paren after colon", "Tree Name:a(b\n", 0, 0, &treeName, "a(b"},
        {"paren before colon", "Tree Name(ktl:T3\n", 0, 0, &treeName, "T3"},
        {"module row masked", "Server Context:OU=x\n", 1, 0, &serverContext, "OU=x"},
        {"module row unmasked", "Server Context:OU=x\n", 6, -1, nullptr, nullptr},
        {"bits without rows", "Server Context:OU=x\n", 0xF8, -1, nullptr, nullptr},
        {"shared slot via pellam", "Preferred Server:h1\n", 2, 0, &preferredServer, "h1"},
        {"shared slot via tarn", "Preferred Server:h2\n", 1, 0, &preferredServer, "h2"},
        {"row outside its mode", "NSCP Driver Options:3\n", 4, 0, &nscpDriverOption, "3"},
        {"NUL in name", std::string("Tree Name\0:X\n", 13), 7, -1, nullptr, nullptr},
        {"NUL in value", std::string("Tree Name:ab\0cd\n", 16), 0, 0, &treeName, "ab"},
        {"NUL after colon", std::string("Tree Name:\0cd\n", 14), 7, -1, nullptr, nullptr},
        {"high bytes kept", "Tree Name:\xff\xfe\xc3\n", 0, 0, &treeName, "\xff\xfe\xc3"},
        {"high byte label", "\xffTree Name:X\n", 7, -1, nullptr, nullptr},
        {"longest piece", "Tree Name:" + longValue, 0, 0, &treeName, longValue.c_str()},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        clearValueSlots();
        // A known old value shows that a refused line keeps the slot and does not clear it.
        cfg_setSlot(&treeName, "prior");
        auto before = snapshot();
        EXPECT_EQ(readLine(c.line, c.mask), c.result);
        auto after = snapshot();
        if (c.slot != nullptr) {
            ASSERT_NE(*c.slot, nullptr);
            EXPECT_STREQ(*c.slot, c.stored);
            // The expected slot has been checked, so it leaves both maps and the comparison below
            // covers the others. For a refused line nothing is removed and "prior" is compared
            // too.
            after.erase(c.slot);
            before.erase(c.slot);
        }
        EXPECT_EQ(after, before); // no other slot touched
    }
}

TEST_F(Form, ReaderNullLine)
{
    EXPECT_EQ(cfg_getParams(nullptr, 7), -1);
}

TEST_F(Form, LaterLineWins)
{
    // The placeholder leaves FIRST in place, SECOND replaces it, and the empty value at the end
    // does not clear it.
    const char *file[] = {"Tree Name:FIRST\n", "Tree Name:**********\n", "Tree Name:SECOND\n",
                          "Tree Name:\n"};
    for (const char *l : file)
        readLine(l, 0);
    EXPECT_STREQ(treeName, "SECOND");
}

TEST_F(Form, CommonTableComesFirst)
{
    // give a module row the common row's label for the length of the test
    CfgParam *row = &veldra_params[5];
    // Mask 4 picks the veldra table, so both rows now match the line and the order of the search
    // decides.
    const char *saved = row->label;
    row->label = "Tree Name";
    int r = readLine("Tree Name:T9\n", 4);
    row->label = saved;
    EXPECT_EQ(r, 0);
    EXPECT_STREQ(treeName, "T9");
    // The module row's own slot stays unset: the search stopped at the common row.
    EXPECT_EQ(drvSetRDN, nullptr);
}

} // namespace
