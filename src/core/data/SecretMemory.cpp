/*
 * Keeps the process out of core dumps through prctl, and zeroes a secret's bytes through a
 * volatile pointer before clearing it.
 */
#include "data/SecretMemory.h"

#include <sys/prctl.h>

namespace brackwen {

void keepOutOfCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void wipeSecret(QByteArray& secret)
{
    if (!secret.isEmpty()) {
        volatile char* p = secret.data();
        for (qsizetype i = 0; i < secret.size(); ++i) {
            p[i] = 0;
        }
    }
    secret.clear();
}

} // namespace brackwen
