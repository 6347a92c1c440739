/* The six store functions over one process-wide copy of the store file and
 * the changes made since it was loaded. Reads see the changes on top of the
 * loaded content; a save applies them to the file as it is at that moment. */
#include "confstore.h"

#include <string.h>

#include <string>
#include <vector>

#include "conffile.h"
#include "conftext.h"

static int storeLoaded;
static std::vector<ConfLine> storeLines;
static std::vector<ConfChange> storeChanges;

static int load_store(void)
{
    std::string bytes;
    if (!conf_load(&bytes))
        return 0;
    conf_parse(bytes, &storeLines);
    storeLoaded = 1;
    return 1;
}

static ConfChange *find_change(const std::string &key)
{
    for (ConfChange &change : storeChanges)
        if (change.key == key)
            return &change;
    return nullptr;
}

/* A later change of a key replaces the earlier one. */
static void record_change(const char *key, const char *value)
{
    ConfChange *change = find_change(key);
    if (change == nullptr) {
        storeChanges.push_back(ConfChange());
        change = &storeChanges.back();
        change->key = key;
    }
    change->isSet = value != nullptr;
    change->value = value ? value : "";
}

extern "C" int UpdateConfig(void)
{
    return load_store();
}

extern "C" int GetParam(const char *key, char *buf, int size)
{
    if (key == nullptr || buf == nullptr || size <= 0)
        return -1;
    if (!storeLoaded && !load_store())
        return -1;
    std::string value;
    const ConfChange *change = find_change(key);
    if (change != nullptr) {
        if (!change->isSet)
            return 0;
        value = change->value;
    } else {
        const ConfLine *line = conf_find(storeLines, key);
        if (line == nullptr)
            return 0;
        value = conf_value(*line);
    }
    if (value.size() >= (size_t)size)
        return -1;
    memcpy(buf, value.c_str(), value.size() + 1);
    return (int)value.size() + 1;
}

extern "C" int SetParam(const char *key, const char *value)
{
    if (!conf_validKey(key) || !conf_validValue(value))
        return 0;
    record_change(key, value);
    return 1;
}

extern "C" int SetParamToDefault(const char *key)
{
    if (!conf_validKey(key))
        return 0;
    record_change(key, nullptr);
    return 1;
}

extern "C" int SaveConfig(int flags)
{
    (void)flags;
    if (storeChanges.empty())
        return 1;
    std::vector<ConfLine> lines;
    if (!conf_save(storeChanges, &lines))
        return 0;
    storeLines.swap(lines);
    storeChanges.clear();
    storeLoaded = 1;
    return 1;
}

extern "C" int EndConfig(void)
{
    std::vector<ConfLine>().swap(storeLines);
    std::vector<ConfChange>().swap(storeChanges);
    storeLoaded = 0;
    return 1;
}
