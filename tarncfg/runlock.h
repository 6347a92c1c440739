/* The host's run lock: one run of an operation at a time, whoever starts it
 * (a run by hand, a play, the web page), held until the process ends. */
#ifndef TARN_TARNCFG_RUNLOCK_H
#define TARN_TARNCFG_RUNLOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* The folder only root can write, the lock file in it, and the variable
 * through which a holder hands its locked descriptor to the tool. */
#define CFG_RUNLOCK_DIR "/run/tarncfg"
#define CFG_RUNLOCK_FILE CFG_RUNLOCK_DIR "/lock"
#define CFG_RUNLOCK_FD_ENV "TARNCFG_LOCK_FD"

/* Looks at a descriptor handed down through TARNCFG_LOCK_FD and removes the
 * variable from the environment. A descriptor of the lock file is kept for
 * cfg_takeRunLock and made close-on-exec, so that no command or daemon the
 * tool starts keeps the lock; any other is left alone. Takes no lock. */
void cfg_adoptRunLock(void);

/* Takes the run lock, on the adopted descriptor when it holds it, else on
 * the lock file, which is created (with its folder) when missing. Returns 0
 * when held (to the end of the process), or -1 after printing why not:
 * another run holds it, or the folder or file is not root's alone. */
int cfg_takeRunLock(void);

#ifdef __cplusplus
}
#endif

#endif
