/* The driver set object and its driver objects in the tree. A driver's
 * options and the set's driver choice are kept as key=value values of the
 * standard info attribute, so that the entries need no schema of their own
 * on every server of a replicated tree. */
#ifndef REF_DRIVERSET_H
#define REF_DRIVERSET_H

#include <string>
#include <vector>

/* The description that marks the module's entries. */
#define XQ_SET_MARK "TARN driver set"
#define XQ_DRIVER_MARK "TARN synchronisation driver"

/* What the module recorded on this host (XQ_RECORD). */
typedef struct XqRecord {
    std::string suffix;               /* dc=TREE */
    std::string url;                  /* the server written to */
    std::string set;                  /* the driver set's DN */
    std::vector<std::string> drivers; /* the driver objects' DNs */
} XqRecord;

/* clang-format off */
#define XQ_DIR    "/etc/opt/tarn/veldra"
#define XQ_RECORD XQ_DIR "/state"
/* clang-format on */

int xq_readRecord(XqRecord *rec);
int xq_writeRecord(const XqRecord &rec);
void xq_removeRecord(void);

/* One driver to make: its DN, its kind ("tarn" or "nscp") and options. */
typedef struct XqDriver {
    std::string dn;
    const char *kind;
    int options;
} XqDriver;

/* Makes the containers down to the set's context, the set naming its
 * drivers and the drivers, at url bound as adminDn. 0 on success, else a
 * message was printed and nothing of it is left. */
int xq_makeDriverSet(const std::string &url, const std::string &adminDn, const char *password,
                     const std::string &suffix, const std::string &setDn, int choice,
                     const std::vector<XqDriver> &drivers);
/* Sets the recorded drivers' options anew (an upgrade). */
int xq_updateOptions(const std::string &url, const std::string &adminDn, const char *password,
                     const std::vector<XqDriver> &drivers, const std::string &setDn, int choice);
/* Deletes the drivers and the set; missing ones count as deleted. */
int xq_removeDriverSet(const std::string &url, const std::string &adminDn, const char *password,
                       const XqRecord &rec);

#endif
