#pragma once
// A SQLite VFS for tests that passes every call to the real one ("unix") and fails the calls a
// test asks it to, recording what it was asked. Installed as the default VFS for its scope, so the
// store under test uses it without knowing.
//
// - readOnlyFolder: no file can be created or deleted (the store's own file, if it exists, can still
//   be opened and written, as in a folder without write permission holding a writable file);
// - diskFull: a write that makes a file longer fails with SQLITE_FULL;
// - killAtWrite: the n-th write (1-based) of any file raises SIGKILL before it happens.
#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace testsupport {

class FaultVfs {
public:
    struct Faults {
        bool readOnlyFolder = false;
        bool diskFull = false;
        int killAtWrite = 0;
    };

    // The VFS itself lives for the whole process (connections opened through it may outlive the
    // scope); the scope makes it the default and clears its faults and records.
    FaultVfs() : faults(state().faults), refused(state().refused), writes(state().writes) {
        State& st = state();
        if (st.real == nullptr) {
            st.real = sqlite3_vfs_find("unix");
            st.vfs = *st.real;
            st.vfs.zName = "solar-fault";
            st.vfs.szOsFile = static_cast<int>(sizeof(File)) + st.real->szOsFile;
            st.vfs.xOpen = &FaultVfs::xOpen;
            st.vfs.xDelete = &FaultVfs::xDelete;
            st.vfs.pNext = nullptr;
        }
        st.faults = {};
        st.refused.clear();
        st.writes = 0;
        sqlite3_vfs_register(&st.vfs, 1);
    }
    ~FaultVfs() {
        state().faults = {};
        sqlite3_vfs_register(state().real, 1);
    }
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    Faults& faults;
    // What the VFS refused, one line each: "open <file>", "delete <file>", "write <file>".
    std::vector<std::string>& refused;
    int& writes;

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        std::string* name;  // the file's name without its folder
        std::string* path;
    };

    struct State {
        sqlite3_vfs* real = nullptr;
        sqlite3_vfs vfs{};
        Faults faults;
        std::vector<std::string> refused;
        int writes = 0;
    };
    static State& state() {
        static State s;
        return s;
    }
    static State* instance() { return &state(); }
    static State* self(sqlite3_vfs*) { return &state(); }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static std::string base(const char* path) {
        std::string p = path ? path : "";
        size_t s = p.rfind('/');
        return s == std::string::npos ? p : p.substr(s + 1);
    }

    static int xOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        State* me = self(v);
        File* file = reinterpret_cast<File*>(f);
        file->base.pMethods = nullptr;
        struct stat st;
        if (me->faults.readOnlyFolder && name != nullptr && (flags & SQLITE_OPEN_CREATE) && ::stat(name, &st) != 0) {
            me->refused.push_back("open " + base(name));
            return SQLITE_CANTOPEN;
        }
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        int rc = me->real->xOpen(me->real, name, file->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            if (file->real->pMethods) file->real->pMethods->xClose(file->real);
            return rc;
        }
        file->name = new std::string(base(name));
        file->path = new std::string(name ? name : "");
        file->base.pMethods = &methods();
        return SQLITE_OK;
    }

    static int xDelete(sqlite3_vfs* v, const char* name, int sync) {
        State* me = self(v);
        if (me->faults.readOnlyFolder) {
            me->refused.push_back("delete " + base(name));
            return SQLITE_IOERR_DELETE;
        }
        return me->real->xDelete(me->real, name, sync);
    }

    static int xClose(sqlite3_file* f) {
        File* file = reinterpret_cast<File*>(f);
        int rc = file->real->pMethods->xClose(file->real);
        delete file->name;
        delete file->path;
        return rc;
    }
    static int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
        State* me = instance();
        File* file = reinterpret_cast<File*>(f);
        if (me != nullptr) {
            ++me->writes;
            if (me->faults.killAtWrite > 0 && me->writes == me->faults.killAtWrite) raise(SIGKILL);
            sqlite3_int64 size = 0;
            if (me->faults.diskFull && file->real->pMethods->xFileSize(file->real, &size) == SQLITE_OK &&
                off + n > size) {
                me->refused.push_back("write " + *file->name);
                return SQLITE_FULL;
            }
        }
        return file->real->pMethods->xWrite(file->real, p, n, off);
    }
    static int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) {
        return real(f)->pMethods->xRead(real(f), p, n, off);
    }
    static int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int xSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
    static int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int xLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
    static int xUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
    static int xCheckReservedLock(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int xFileControl(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int xShmMap(sqlite3_file* f, int i, int sz, int extend, void volatile** pp) {
        State* me = instance();
        File* file = reinterpret_cast<File*>(f);
        // The shared-memory file is made on first use: a read-only folder refuses it.
        struct stat st;
        if (me != nullptr && me->faults.readOnlyFolder && ::stat((*file->path + "-shm").c_str(), &st) != 0) {
            me->refused.push_back("open " + *file->name + "-shm");
            return SQLITE_CANTOPEN;
        }
        return real(f)->pMethods->xShmMap(real(f), i, sz, extend, pp);
    }
    static int xShmLock(sqlite3_file* f, int off, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), off, n, flags);
    }
    static void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int xShmUnmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }
    static int xFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** pp) {
        return real(f)->pMethods->xFetch(real(f), off, n, pp);
    }
    static int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), off, p);
    }

    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods m = {
            3,
            xClose,
            xRead,
            xWrite,
            xTruncate,
            xSync,
            xFileSize,
            xLock,
            xUnlock,
            xCheckReservedLock,
            xFileControl,
            xSectorSize,
            xDeviceCharacteristics,
            xShmMap,
            xShmLock,
            xShmBarrier,
            xShmUnmap,
            xFetch,
            xUnfetch,
        };
        return m;
    }
};

}  // namespace testsupport
