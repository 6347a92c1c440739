/* The six store functions over one process-wide copy of the store file and
 * the changes made since it was loaded. Reads see the changes on top of the
 * loaded content; a save applies them to the file as it is at that moment. */
#include "confstore.h"

#include <string.h>

#include <string>
#include <vector>

#include "conffile.h"
#include "confindex.h"
#include "conftext.h"

static int storeLoaded;
static ConfText storeText;
/* The changes in the order of their keys' first change, and the index from
 * each key to its change. */
static std::vector<ConfChange> storeChanges;
static ConfIndex storeChangeIndex;

static std::string_view key_of_change(const void *ctx, uint32_t i)
{
    return (*(const std::vector<ConfChange> *)ctx)[i].key;
}

/* A load that fails leaves what was loaded before. */
static int load_store(void)
{
    ConfText fresh;
    if (!conf_load(&fresh))
        return 0;
    std::swap(storeText, fresh);
    storeLoaded = 1;
    return 1;
}

static ConfChange *find_change(const char *key)
{
    if (storeChanges.empty())
        return nullptr;
    uint32_t i = conf_indexFind(storeChangeIndex, key, key_of_change, &storeChanges);
    return i == CONF_NONE ? nullptr : &storeChanges[i];
}

/* A later change of a key replaces the earlier one. */
static void record_change(const char *key, const char *value)
{
    ConfChange *change = find_change(key);
    if (change == nullptr) {
        storeChanges.push_back(ConfChange());
        change = &storeChanges.back();
        change->key = key;
        conf_indexPut(&storeChangeIndex, change->key, (uint32_t)(storeChanges.size() - 1),
                      key_of_change, &storeChanges);
    }
    change->isSet = value != nullptr;
    change->value = value ? value : "";
}

static void drop_changes(void)
{
    std::vector<ConfChange>().swap(storeChanges);
    ConfIndex none;
    std::swap(storeChangeIndex, none);
}

int UpdateConfig(void)
{
    return load_store();
}

int GetParam(const char *key, char *buf, int size)
{
    if (key == nullptr || buf == nullptr || size <= 0)
        return -1;
    if (!storeLoaded && !load_store())
        return -1;
    std::string_view value;
    const ConfChange *change = find_change(key);
    if (change != nullptr) {
        if (!change->isSet)
            return 0;
        value = change->value;
    } else {
        uint32_t line = conf_find(storeText, key);
        if (line == CONF_NONE)
            return 0;
        value = conf_value(storeText, line);
    }
    if (value.size() >= (size_t)size)
        return -1;
    memcpy(buf, value.data(), value.size());
    buf[value.size()] = '\0';
    return (int)value.size() + 1;
}

int SetParam(const char *key, const char *value)
{
    if (!conf_validKey(key) || !conf_validValue(value))
        return 0;
    record_change(key, value);
    return 1;
}

int SetParamToDefault(const char *key)
{
    if (!conf_validKey(key))
        return 0;
    record_change(key, nullptr);
    return 1;
}

int SaveConfig(int flags)
{
    (void)flags;
    if (storeChanges.empty())
        return 1;
    if (conf_save(storeChanges, &storeText) != CONF_SAVE_DONE)
        return 0;
    drop_changes();
    storeLoaded = 1;
    return 1;
}

int EndConfig(void)
{
    ConfText none;
    std::swap(storeText, none);
    drop_changes();
    storeLoaded = 0;
    return 1;
}
