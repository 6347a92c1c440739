/* The value rules against a small reference of their own. Input: a byte for
 * the mode, a byte for the module mask, then texts separated by NUL bytes.
 * Each text goes through the single-value tests; then the texts fill the
 * value slots of the parameter tables in turn, and the presence test and the
 * rule table are compared with the reference: result, message, the yes/no
 * slots left upper-cased and the integers stored. */
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_target.h"
#include "internal.h"
#include "tarncfg.h"

namespace
{

/* The process runs in the C locale: letters, digits and white space are
 * the ASCII ones. */
bool refAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool refSpace(char c)
{
    return c != '\0' && strchr(" \t\n\v\f\r", c) != nullptr;
}

bool refWhite(const char *s)
{
    for (; *s != '\0'; s++)
        if (!refSpace(*s))
            return false;
    return true;
}

int refTree(const char *s)
{
    if (*s == '\0')
        return -1;
    for (; *s != '\0'; s++)
        if (!refAlnum(*s) && *s != '_' && *s != '-')
            return -1;
    return 0;
}

int refDigit(const char *s, char highest)
{
    if (s == nullptr || strlen(s) != 1 || s[0] < '1' || s[0] > highest)
        return 0;
    return s[0] - '0';
}

/* The last dot whose rest is not white, found from the end; with a '='
 * anywhere, the ending from that dot must be a type of one to three type
 * letters (longer ones fail, as the tool chooses), '=' and a value, with
 * optional white space between. */
int refAdmin(const std::string &s)
{
    size_t dot = std::string::npos;
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.' && !refWhite(s.c_str() + i + 1)) {
            dot = i;
            break;
        }
    }
    if (dot == std::string::npos)
        return 0;
    if (s.find('=') == std::string::npos)
        return 1;

    size_t i = dot + 1;
    while (i < s.size() && refSpace(s[i]))
        i++;
    size_t typeStart = i;
    while (i < s.size() && strchr("cCdDoOlL", s[i]) != nullptr && s[i] != '\0')
        i++;
    size_t typeLen = i - typeStart;
    if (typeLen < 1 || typeLen > 3)
        return 0;
    while (i < s.size() && refSpace(s[i]))
        i++;
    if (i == s.size() || s[i] != '=')
        return 0;
    i++;
    while (i < s.size() && refSpace(s[i]))
        i++;
    return i < s.size() ? 1 : 0;
}

int refRoot(const std::string &s)
{
    for (const char *root : {"[Root]", "[root]", "[ROOT]"}) {
        size_t n = strlen(root);
        if (s.size() < n || s.compare(s.size() - n, n, root) != 0)
            continue;
        if (s.size() == n)
            return 0;
        char before = s[s.size() - n - 1];
        return (before == '.' || before == '=') ? -1 : 0;
    }
    return 0;
}

void checkText(const std::string &t)
{
    const char *s = t.c_str();
    FUZZ_CHECK(cfg_parsetree(s) == refTree(s), s);
    FUZZ_CHECK(isValidDriverOption(s) == refDigit(s, '4'), s);
    FUZZ_CHECK(isValidDriverChoice(s) == refDigit(s, '3'), s);
    FUZZ_CHECK(isWhite(s) == (refWhite(s) ? 1 : 0), s);
    FUZZ_CHECK(isValidAdmin(s) == refAdmin(t), s);
    FUZZ_CHECK(isRootObject(s) == refRoot(t), s);
}

/* A slot as the reference sees it: absent, or a text. */
struct RefSlot {
    char **slot;
    bool set;
    std::string text;
};

std::vector<RefSlot> allSlots()
{
    std::vector<RefSlot> slots;
    std::vector<CfgParam *> tables{common_params};
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != nullptr; i++)
        tables.push_back(moduleInfo[i].params);
    for (CfgParam *table : tables) {
        for (CfgParam *row = table; row != nullptr && row->label != nullptr; row++) {
            bool seen = false;
            for (const RefSlot &s : slots)
                seen = seen || s.slot == row->value;
            if (!seen)
                slots.push_back({row->value, false, ""});
        }
    }
    return slots;
}

RefSlot *refSlotOf(std::vector<RefSlot> &slots, char **slot)
{
    for (RefSlot &s : slots)
        if (s.slot == slot)
            return &s;
    return nullptr;
}

int refModeBit(int mode)
{
    return mode == CFG_INSTALL ? 0x001 : mode == CFG_UNINSTALL ? 0x010 : 0x100;
}

bool refAbsent(const RefSlot *s)
{
    return !s->set || s->text.empty();
}

std::string paramError(const char *label)
{
    return std::string("Error in parameter ") + label + " ...\n";
}

/* The tables of the masked modules that have a row, in row order. */
std::vector<const CfgParam *> maskedTables(int mask)
{
    std::vector<const CfgParam *> tables;
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != nullptr; i++)
        if ((mask & (1 << i)) && moduleInfo[i].params != nullptr)
            tables.push_back(moduleInfo[i].params);
    return tables;
}

int refAllValuesAvail(std::vector<RefSlot> &slots, int mode, int mask, std::string &message)
{
    int bit = refModeBit(mode);
    for (const CfgParam *row = common_params; row->label != nullptr; row++) {
        if (!(row->modes & bit) || row->required != 1)
            continue;
        const RefSlot *s = refSlotOf(slots, row->value);
        if (refAbsent(s)) {
            message = paramError(row->label);
            return 0;
        }
        if (strcmp(row->label, "Tree Name") == 0 && refTree(s->text.c_str()) != 0) {
            message = "Invalid treename...\n";
            return 0;
        }
    }
    for (const CfgParam *table : maskedTables(mask)) {
        for (const CfgParam *row = table; row->label != nullptr; row++) {
            if ((row->modes & bit) && row->required == 1 &&
                refAbsent(refSlotOf(slots, row->value))) {
                message = paramError(row->label);
                return 0;
            }
        }
    }
    return 1;
}

/* The rule table: yes/no rows, and number rows with their highest digit,
 * message and integer. */
struct RefRule {
    const char *label;
    char highest; /* 0 for a yes/no rule */
    const char *message;
    int index; /* into the three integers */
};

/* clang-format off */
const RefRule refRules[] = {
    { "Create TARN Tree",    0,   nullptr,                            -1 },
    { "Create Partition",    0,   nullptr,                            -1 },
    { "OverWrite Flag",      0,   nullptr,                            -1 },
    { "TARN Driver Options", '4', "Invalid TARN Driver Option...\n",   0 },
    { "NSCP Driver Options", '4', "Invalid NSCP Driver Option...\n",   1 },
    { "Driver Choice",       '3', "Invalid Driver Choice...\n",        2 },
};
/* clang-format on */

int refValidate(std::vector<RefSlot> &slots, int mode, int mask, int numbers[3],
                std::string &message)
{
    int bit = refModeBit(mode);
    for (const CfgParam *table : maskedTables(mask)) {
        for (const CfgParam *row = table; row->label != nullptr; row++) {
            if (!(row->modes & bit))
                continue;
            for (const RefRule &rule : refRules) {
                if (strcmp(rule.label, row->label) != 0)
                    continue;
                RefSlot *s = refSlotOf(slots, row->value);
                if (rule.highest == 0) {
                    if (refAbsent(s))
                        break;
                    for (char &c : s->text)
                        if (c >= 'a' && c <= 'z')
                            c = (char)(c - 'a' + 'A');
                    if (s->text == "YES" || s->text == "NO")
                        break;
                    message = paramError(row->label);
                    return 0;
                }
                numbers[rule.index] = s->set ? refDigit(s->text.c_str(), rule.highest) : 0;
                if (numbers[rule.index] == 0) {
                    message = rule.message;
                    return 0;
                }
                break;
            }
        }
    }
    return 1;
}

void checkSlots(const std::vector<RefSlot> &slots)
{
    for (const RefSlot &s : slots) {
        if (!s.set)
            FUZZ_CHECK(*s.slot == nullptr, "slot set");
        else
            FUZZ_CHECK(*s.slot != nullptr && s.text == *s.slot, s.text.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0] & 3;
    int mask = data[1];
    std::string rest((const char *)data + 2, size - 2);

    std::vector<std::string> texts;
    size_t start = 0;
    for (;;) {
        size_t end = rest.find('\0', start);
        texts.push_back(
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (const std::string &t : texts)
        checkText(t);
    FUZZ_CHECK(isValidDriverOption(nullptr) == 0 && isValidDriverChoice(nullptr) == 0,
               "absent text");

    /* Slot k takes text k: an empty text leaves it absent, a lone 0xff byte
     * makes it an empty text, which counts as absent all the same. */
    std::vector<RefSlot> slots = allSlots();
    for (size_t k = 0; k < slots.size(); k++) {
        RefSlot &s = slots[k];
        s.set = k < texts.size() && !texts[k].empty();
        s.text = s.set && texts[k] == "\xff" ? "" : s.set ? texts[k] : "";
        cfg_setSlot(s.slot, s.set ? s.text.c_str() : nullptr);
    }

    std::string refMessage;
    int refResult = refAllValuesAvail(slots, mode, mask, refMessage);
    Capture c;
    captureStderr(&c);
    int result = cfg_allValuesAvail(mode, mask);
    std::string message = releaseStderr(&c);
    FUZZ_CHECK(result == refResult, "cfg_allValuesAvail result");
    FUZZ_CHECK(message == refMessage, message.c_str());
    checkSlots(slots);

    /* A value that no row tests keeps what it held: start from 7, which no
     * rule ever stores. */
    int numbers[3] = {7, 7, 7};
    tarnDriverOptionInt = nscpDriverOptionInt = drv_chosenInt = 7;
    refMessage.clear();
    refResult = refValidate(slots, mode, mask, numbers, refMessage);
    captureStderr(&c);
    result = cfg_validate(mode, mask);
    message = releaseStderr(&c);
    FUZZ_CHECK(result == refResult, "cfg_validate result");
    FUZZ_CHECK(message == refMessage, message.c_str());
    FUZZ_CHECK(tarnDriverOptionInt == numbers[0], "tarnDriverOptionInt");
    FUZZ_CHECK(nscpDriverOptionInt == numbers[1], "nscpDriverOptionInt");
    FUZZ_CHECK(drv_chosenInt == numbers[2], "drv_chosenInt");
    checkSlots(slots);

    for (RefSlot &s : slots)
        cfg_setSlot(s.slot, nullptr);
    return 0;
}
