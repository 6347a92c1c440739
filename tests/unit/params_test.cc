// The parameter tables: which rows each mode asks, the integer companions,
// the shape rules the parameter file depends on, and the slot helper.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "params.h"

namespace
{

// Checks the parameter tables as data and the cfg_setSlot helper as code. The table tests walk the
// rows of each table up to the one with a null label; labelsInPlay does this for one mode and
// yields names such as "tarn:IP Address", which are compared with fixed lists. No test changes a
// table, so they can run in any order.
struct NamedTable {
    const char *name;
    CfgParam *rows;
};

// The order here is the order of the expected lists below. The name goes in front of each label
// because labels repeat: both tarn and pellam have a "Preferred Server".
const NamedTable kTables[] = {
    {"common", common_params},
    {"tarn", tarn_params},
    {"pellam", pellam_params},
    {"veldra", veldra_params},
};

std::vector<std::string> labelsInPlay(int mode)
{
    std::vector<std::string> out;
    for (const NamedTable &t : kTables)
        for (const CfgParam *row = t.rows; row->label != nullptr; row++)
            if (cfg_paramInMode(row, mode))
                out.push_back(std::string(t.name) + ":" + row->label);
    return out;
}

TEST(ParamTables, RowsInPlayPerMode)
{
    const std::vector<std::string> install = {
        "common:Admin Name and Context",
        "common:Tree Name",
        "tarn:Create TARN Tree",
        "tarn:Server Context",
        "tarn:IP Address",
        "tarn:DB Files Dir",
        "pellam:WorkStation Context",
        "pellam:Partition Root",
        "pellam:Create Partition",
        "pellam:OverWrite Flag",
        "pellam:Preferred Server",
        "veldra:TARN Driver Object Name",
        "veldra:NSCP Driver Object Name",
        "veldra:TARN Driver Options",
        "veldra:NSCP Driver Options",
        "veldra:Driver Set Context",
        "veldra:Driver Set name",
        "veldra:Driver Choice",
    };
    const std::vector<std::string> uninstall = {
        "common:Admin Name and Context",
        "tarn:Preferred Server",
    };
    // Differs from the driver rows of the install list in one place: NSCP Driver Options is not
    // asked.
    const std::vector<std::string> upgrade = {
        "common:Admin Name and Context",  "veldra:TARN Driver Object Name",
        "veldra:NSCP Driver Object Name", "veldra:TARN Driver Options",
        "veldra:Driver Set Context",      "veldra:Driver Set name",
        "veldra:Driver Choice",
    };
    struct {
        int mode;
        const std::vector<std::string> *expected;
    } cases[] = {
        {CFG_INSTALL, &install}, {CFG_UNINSTALL, &uninstall},
        {CFG_UPGRADE, &upgrade}, {CFG_CMDLINE, &upgrade},
        {7, &upgrade}, // any other mode selects the upgrade bit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Compares whole lists, so a row that is missing, extra, doubled or out of order fails.
        EXPECT_EQ(labelsInPlay(c.mode), *c.expected);
    }
}

TEST(ParamTables, ModeBits)
{
    EXPECT_EQ(cfg_modeBit(CFG_INSTALL), PARAM_INSTALL);
    EXPECT_EQ(cfg_modeBit(CFG_UNINSTALL), PARAM_UNINSTALL);
    EXPECT_EQ(cfg_modeBit(CFG_UPGRADE), PARAM_UPGRADE);
    EXPECT_EQ(cfg_modeBit(CFG_CMDLINE), PARAM_UPGRADE);

    // The seventh value, modes, is 0. A row without any mode bit must stay out of play in each
    // mode tried.
    CfgParam off = {"X", nullptr, "d", "e", nullptr, 0, 0, nullptr, CFG_VALUE_TEXT, nullptr};
    for (int mode = CFG_CMDLINE; mode <= CFG_UPGRADE; mode++)
        EXPECT_FALSE(cfg_paramInMode(&off, mode)) << mode;
}

// The companions are 1 until the value rules set them; nothing here does.
TEST(ParamTables, CompanionsStartAtOne)
{
    EXPECT_EQ(tarnDriverOptionInt, 1);
    EXPECT_EQ(nscpDriverOptionInt, 1);
    EXPECT_EQ(drv_chosenInt, 1);
}

// A continuation line that starts with anything but a blank or a tab would
// be taken as a value line when the file is read back.
bool continuationsIndented(const char *text)
{
    // Looks at the character after each newline: "a\n b" passes and "a\nb" fails. A text that ends
    // in a newline fails too, because the terminating NUL is neither blank nor tab.
    for (const char *nl = strchr(text, '\n'); nl != nullptr; nl = strchr(nl + 1, '\n'))
        if (nl[1] != ' ' && nl[1] != '\t')
            return false;
    return true;
}

TEST(ParamTables, RowsKeepToTheFileRules)
{
    for (const NamedTable &t : kTables) {
        int n = 0;
        for (const CfgParam *row = t.rows; row->label != nullptr; row++, n++) {
            SCOPED_TRACE(std::string(t.name) + ":" + row->label);
            EXPECT_EQ(strpbrk(row->label, ":("), nullptr);
            EXPECT_EQ(strchr(row->label, '\n'), nullptr);
            // These two are ASSERTs because continuationsIndented hands the text to strchr, which
            // must not get null.
            ASSERT_NE(row->description, nullptr);
            ASSERT_NE(row->example, nullptr);
            EXPECT_TRUE(continuationsIndented(row->description));
            EXPECT_TRUE(continuationsIndented(row->example));
            ASSERT_NE(row->value, nullptr);
            EXPECT_TRUE(row->required == 0 || row->required == 1);
            // Clears the three known bits; anything left over is a bit that no mode selects.
            EXPECT_EQ(row->modes & ~(PARAM_INSTALL | PARAM_UNINSTALL | PARAM_UPGRADE), 0);
            // numbered rows list their choices, the others none
            EXPECT_EQ(row->type == CFG_VALUE_CHOICE, row->choices != nullptr);
            for (const CfgChoice *c = row->choices; c != nullptr && c->value != nullptr; c++)
                EXPECT_TRUE(c->text != nullptr && strchr(c->text, '\n') == nullptr) << c->value;
        }
        // Strictly less, so that at least one row is left for the null label that ends the walk.
        EXPECT_LT(n, CFG_PARAM_ROWS) << t.name;
        // everything after the end row is zero
        for (int i = n; i < CFG_PARAM_ROWS; i++) {
            // Starts at i = n, so the end row itself is checked along with the unused ones.
            const CfgParam &r = t.rows[i];
            EXPECT_TRUE(r.label == nullptr && r.key == nullptr && r.description == nullptr &&
                        r.example == nullptr && r.value == nullptr && r.required == 0 &&
                        r.modes == 0 && r.defaultValue == nullptr && r.type == 0 &&
                        r.choices == nullptr)
                << t.name << " row " << i;
        }
    }
}

TEST(ParamTables, PreferredServerRowsShareOneSlot)
{
    // Both rows store into the same variable, so an answer given through one is also the answer of
    // the other. Their key and help text have to agree for that reason.
    EXPECT_EQ(tarn_params[4].value, &preferredServer);
    EXPECT_EQ(pellam_params[4].value, &preferredServer);
    EXPECT_STREQ(tarn_params[4].description, pellam_params[4].description);
    EXPECT_STREQ(tarn_params[4].key, pellam_params[4].key);
}

TEST(ParamTables, ModuleRowsReachTheirTables)
{
    EXPECT_EQ(moduleInfo[MOD_TARN].params, tarn_params);
    EXPECT_EQ(moduleInfo[MOD_PELLAM].params, pellam_params);
    EXPECT_EQ(moduleInfo[MOD_VELDRA].params, veldra_params);
}

TEST(ParamSlots, SetSlotStoresOwnCopy)
{
    char *slot = nullptr;
    char text[] = "first";
    cfg_setSlot(&slot, text);
    ASSERT_NE(slot, nullptr);
    // A different address and the unchanged text after the edit show that the slot owns its copy.
    EXPECT_NE(slot, text);
    text[0] = 'X';
    EXPECT_STREQ(slot, "first");

    // replacing a slot by its own text keeps the text
    cfg_setSlot(&slot, slot);
    // Source and old value are the same block here, so a helper that frees before it copies would
    // read freed memory.
    EXPECT_STREQ(slot, "first");

    // An empty text is stored as an empty string; only null clears the slot, and clearing a null
    // slot is allowed.
    cfg_setSlot(&slot, "");
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "");

    cfg_setSlot(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    cfg_setSlot(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}

} // namespace
