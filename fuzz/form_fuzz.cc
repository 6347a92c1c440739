/* The parameter file, writer and reader. Input: a byte for the mode, a byte
 * for the module mask, then a whole parameter file. The file is read as the
 * collection reads it, line by line into the value slots; every value taken
 * in must be one the reader can hand back. The form that the writer then
 * makes of those slots, read back the same way, must give each written row's
 * value to the slot that its label names, and change nothing else. */
#include <string.h>

#include <string>
#include <vector>

#include "formopen.h"
#include "fuzz_target.h"
#include "modules.h"
#include "params.h"
#include "tarncfg.h"

namespace
{

int readBytes(const char *bytes, size_t size, int mask)
{
    if (size == 0)
        return 0;
    FILE *fp = fmemopen((void *)bytes, size, "r");
    FUZZ_CHECK(fp != nullptr, "fmemopen");
    int stored = cfg_readFormStream(fp, mask);
    fclose(fp);
    return stored;
}

/* The tables the reader consults for a mask: the common one, then those of
 * the masked modules that have a row, in row order. */
std::vector<CfgParam *> tablesFor(int mask)
{
    std::vector<CfgParam *> tables{common_params};
    for (int i = 0; i < cfg_moduleRows(); i++)
        if ((mask & (1 << i)) && moduleInfo[i].params != nullptr)
            tables.push_back(moduleInfo[i].params);
    return tables;
}

std::vector<char **> allSlots()
{
    std::vector<char **> slots;
    for (CfgParam *table : tablesFor(0xff))
        for (CfgParam *row = table; row->label != nullptr; row++)
            if (row->value != nullptr) {
                bool seen = false;
                for (char **s : slots)
                    seen = seen || s == row->value;
                if (!seen)
                    slots.push_back(row->value);
            }
    return slots;
}

/* A slot's text, or none. */
struct Held {
    bool set;
    std::string text;
};

Held held(char **slot)
{
    return *slot != nullptr ? Held{true, *slot} : Held{false, ""};
}

bool sameHeld(const Held &a, const Held &b)
{
    return a.set == b.set && (!a.set || a.text == b.text);
}

bool inMode(const CfgParam *row, int mode)
{
    int bit = mode == CFG_INSTALL ? 0x001 : mode == CFG_UNINSTALL ? 0x010 : 0x100;
    return (row->modes & bit) != 0;
}

/* What the reader may keep of a line: a text of the input itself, not
 * empty, without a newline, without blanks or tabs at either end, and not
 * the placeholder's asterisks. */
void checkTakenIn(const std::string &value, const uint8_t *data, size_t size)
{
    const char *v = value.c_str();
    FUZZ_CHECK(!value.empty(), "empty value kept");
    FUZZ_CHECK(value.find('\n') == std::string::npos, v);
    FUZZ_CHECK(strchr(" \t", value.front()) == nullptr, v);
    FUZZ_CHECK(strchr(" \t", value.back()) == nullptr, v);
    FUZZ_CHECK(value.compare(0, 5, "*****") != 0, v);
    FUZZ_CHECK(memmem(data, size, v, value.size()) != nullptr, v);
}

/* The slot that a value line for label fills: that of the first row with
 * the label in the tables the reader consults. */
char **slotFor(const char *label, int mask)
{
    for (CfgParam *table : tablesFor(mask))
        for (CfgParam *row = table; row->label != nullptr; row++)
            if (strcmp(row->label, label) == 0)
                return row->value;
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0] & 3;
    int mask = data[1];
    const std::vector<char **> slots = allSlots();

    for (char **s : slots)
        cfg_setSlot(s, nullptr);
    readBytes((const char *)data + 2, size - 2, mask);
    for (char **s : slots)
        if (*s != nullptr)
            checkTakenIn(*s, data + 2, size - 2);

    /* The form of these slots, and what reading it back must give. */
    std::vector<std::pair<char **, Held>> expected;
    for (char **s : slots)
        expected.push_back({s, held(s)});
    int valueLines = 0;
    for (CfgParam *table : tablesFor(mask)) {
        for (CfgParam *row = table; row->label != nullptr; row++) {
            if (!inMode(row, mode))
                continue;
            std::string written;
            if (*row->value != nullptr && **row->value != '\0')
                written = *row->value;
            else if (row->defaultValue != nullptr && row->defaultValue[0] != '\0')
                written = row->defaultValue;
            else
                continue; /* the placeholder, which the reader passes over */
            valueLines++;
            char **target = slotFor(row->label, mask);
            for (auto &e : expected)
                if (e.first == target)
                    e.second = Held{true, written};
        }
    }

    char *form = nullptr;
    size_t formSize = 0;
    FILE *out = open_memstream(&form, &formSize);
    FUZZ_CHECK(out != nullptr, "open_memstream");
    FUZZ_CHECK(cfg_createInpFile(out, mode, mask) == 0, "writer result");
    fclose(out);
    int stored = readBytes(form, formSize, mask);
    FUZZ_CHECK(stored == valueLines, form);
    for (const auto &e : expected)
        FUZZ_CHECK(sameHeld(held(e.first), e.second), form);
    free(form);

    for (char **s : slots)
        cfg_setSlot(s, nullptr);
    return 0;
}
