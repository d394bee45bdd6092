/*
 * Hands SQLite pthread mutexes in place of its own. Fast and recursive mutexes are made on the
 * heap for each request, and the static ones come from a fixed array that mutexInit fills once.
 * installSpinningMutexes passes the table of these functions to sqlite3_config.
 */
#include "server/core/EngineMutexes.h"

#include <sqlite3.h>

#include <new>

#include <pthread.h>

namespace qv::server {

namespace {

struct EngineMutex {
    pthread_mutex_t mutex;
};

void makeMutex(EngineMutex &m, int type)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, type);
    pthread_mutex_init(&m.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// SQLite's static mutexes, by id from SQLITE_MUTEX_STATIC_MASTER on; made once, never freed.
constexpr int FirstStatic = SQLITE_MUTEX_STATIC_MASTER;
// Holds every static id from SQLITE_MUTEX_STATIC_MASTER through SQLITE_MUTEX_STATIC_VFS3, both
// included.
constexpr int StaticCount = SQLITE_MUTEX_STATIC_VFS3 - FirstStatic + 1;
EngineMutex statics[StaticCount];
bool staticsMade = false;

int mutexInit()
{
    // A second init leaves the statics as they are, so a mutex already handed out and perhaps held
    // is not made again.
    if (!staticsMade) {
        for (EngineMutex &m : statics)
            makeMutex(m, PTHREAD_MUTEX_ADAPTIVE_NP);
        staticsMade = true;
    }
    return SQLITE_OK;
}

int mutexEnd() { return SQLITE_OK; }

sqlite3_mutex *mutexAlloc(int id)
{
    if (id == SQLITE_MUTEX_FAST || id == SQLITE_MUTEX_RECURSIVE) {
        auto *m = new (std::nothrow) EngineMutex;
        if (m)
            makeMutex(*m, id == SQLITE_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
        // When the allocation fails this answers null, and no mutex is made.
        return reinterpret_cast<sqlite3_mutex *>(m);
    }
    // Any other id outside the static range gets no mutex.
    if (id < FirstStatic || id >= FirstStatic + StaticCount)
        return nullptr;
    return reinterpret_cast<sqlite3_mutex *>(&statics[id - FirstStatic]);
}

EngineMutex *mutexOf(sqlite3_mutex *p) { return reinterpret_cast<EngineMutex *>(p); }

void mutexFree(sqlite3_mutex *p)
{
    EngineMutex *m = mutexOf(p);
    pthread_mutex_destroy(&m->mutex);
    delete m;
}

void mutexEnter(sqlite3_mutex *p) { pthread_mutex_lock(&mutexOf(p)->mutex); }
// Any failure of trylock, not only a held mutex, is answered as SQLITE_BUSY.
int mutexTry(sqlite3_mutex *p) { return pthread_mutex_trylock(&mutexOf(p)->mutex) == 0 ? SQLITE_OK : SQLITE_BUSY; }
void mutexLeave(sqlite3_mutex *p) { pthread_mutex_unlock(&mutexOf(p)->mutex); }
// Asked by SQLite's debugging builds only.
int mutexHeld(sqlite3_mutex *) { return 1; }

} // namespace

bool installSpinningMutexes()
{
    // mutexHeld fills both the held and the not-held slots, so it answers 1 to either question.
    static sqlite3_mutex_methods methods{mutexInit, mutexEnd,   mutexAlloc, mutexFree, mutexEnter,
                                         mutexTry,  mutexLeave, mutexHeld,  mutexHeld};
    return sqlite3_config(SQLITE_CONFIG_MUTEX, &methods) == SQLITE_OK;
}

} // namespace qv::server
