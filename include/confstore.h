/* The host's configuration store: six C functions over /etc/opt/tarn/tarn.conf.
 * Results are non-zero on success (GetParam: more than 0 when a value was
 * delivered), the opposite of the tool's own convention. */
#ifndef TARN_CONFSTORE_H
#define TARN_CONFSTORE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Where the store keeps its settings. */
#define CONFSTORE_PATH "/etc/opt/tarn/tarn.conf"

/* Loads the store's current content; later calls see it. */
int UpdateConfig(void);
/* Copies the value of key, terminated, into buf of size bytes. Returns the
 * value's length plus one when delivered; 0 when the key has no value; -1
 * when the value does not fit (buf is then untouched) or the call is bad. */
int GetParam(const char *key, char *buf, int size);
/* Sets key to value in memory; 0 when the file could not hold them. */
int SetParam(const char *key, const char *value);
/* Returns key to its default, which removes the host's own setting. */
int SetParamToDefault(const char *key);
/* Writes the changes made since loading back to the file, atomically. */
int SaveConfig(int flags);
/* Drops the loaded content and pending changes. */
int EndConfig(void);

#ifdef __cplusplus
}
#endif

#endif
