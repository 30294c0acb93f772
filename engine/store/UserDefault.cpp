#include "engine/store/UserDefault.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/base/Log.h"

namespace engine {

namespace {

// One stored value as read back: its type tag and the column as SQLite holds it.
struct Stored {
    std::string type;
    int columnType = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    std::string text;
};

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The connection and its prepared statements. Main thread only, like the rest of the engine.
class Store {
public:
    ~Store() { close(); }

    void setPath(const std::string& path) {
        if (path == explicitPath_) return;
        close();
        explicitPath_ = path;
    }

    // Opens lazily so that setStorePath may come before the first use.
    bool ready() {
        if (!opened_) open();
        return db_ != nullptr;
    }

    void close() {
        if (db_ != nullptr && batchDepth_ > 0) {
            log("UserDefault: %s closed inside an uncommitted batch; its sets are dropped", path_.c_str());
            exec("ROLLBACK");
        }
        batchDepth_ = 0;
        batchFailed_ = false;
        closeDb();
        opened_ = false;
    }

    std::optional<Stored> get(const char* key) {
        if (key == nullptr || !ready() || get_ == nullptr) return std::nullopt;
        sqlite3_reset(get_);
        sqlite3_bind_text(get_, 1, key, -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(get_);
        std::optional<Stored> out;
        if (rc == SQLITE_ROW) {
            Stored s;
            const unsigned char* t = sqlite3_column_text(get_, 0);
            if (t != nullptr) s.type = reinterpret_cast<const char*>(t);
            s.columnType = sqlite3_column_type(get_, 1);
            if (s.columnType == SQLITE_INTEGER) {
                s.integer = sqlite3_column_int64(get_, 1);
            } else if (s.columnType == SQLITE_TEXT || s.columnType == SQLITE_BLOB) {
                const void* p = s.columnType == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(get_, 1))
                                                            : sqlite3_column_blob(get_, 1);
                int n = sqlite3_column_bytes(get_, 1);
                if (p != nullptr && n > 0) s.text.assign(static_cast<const char*>(p), static_cast<size_t>(n));
            }
            out = std::move(s);
        } else if (rc != SQLITE_DONE) {
            logError("reading key", key);
        }
        sqlite3_reset(get_);
        sqlite3_clear_bindings(get_);
        return out;
    }

    // Binds the value with `bindValue(stmt, index)`; outside a batch the statement is its own
    // transaction, committed (and synced) before this returns.
    template <class Bind>
    void set(const char* key, const char* type, Bind&& bindValue) {
        if (key == nullptr || !ready() || set_ == nullptr) return;
        if (batchDepth_ > 0 && batchFailed_) {
            // Writing it on its own would break the all-or-nothing promise of the batch.
            log("UserDefault: writing key '%s' in %s skipped: its batch has already failed", key, path_.c_str());
            return;
        }
        sqlite3_reset(set_);
        sqlite3_bind_text(set_, 1, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(set_, 2, type, -1, SQLITE_STATIC);
        bindValue(set_, 3);
        int rc = sqlite3_step(set_);
        if (rc != SQLITE_DONE) {
            logError("writing key", key);
            if (batchDepth_ > 0) batchFailed_ = true;
        }
        sqlite3_reset(set_);
        sqlite3_clear_bindings(set_);
    }

    void beginBatch() {
        if (!ready()) return;
        if (batchDepth_++ == 0) {
            batchFailed_ = !exec("BEGIN IMMEDIATE");
        }
    }

    void commitBatch() {
        if (db_ == nullptr) return;
        if (batchDepth_ == 0) {
            log("UserDefault: commitBatch without beginBatch on %s (ignored)", path_.c_str());
            return;
        }
        if (--batchDepth_ > 0) return;
        if (batchFailed_) {
            log("UserDefault: a write in the batch failed; the whole batch is rolled back in %s", path_.c_str());
            if (sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK");
        } else if (!exec("COMMIT")) {
            log("UserDefault: batch rolled back in %s", path_.c_str());
            if (sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK");
        }
        batchFailed_ = false;
    }

    void flush() {
        // Each committed set is already on disk; only a checkpoint would be left, and WAL does it
        // on its own schedule.
    }

    UserDefault::SetObserver observer;

private:
    static std::string defaultPath() {
        const char* dir = std::getenv("SOLAR_DATA_DIR");
        if (dir != nullptr && *dir != '\0') {
            std::string d = dir;
            if (d.back() != '/') d += '/';
            return d + "UserDefault.sqlite";
        }
        return "./UserDefault.sqlite";
    }

    void logError(const char* what, const char* key) {
        log("UserDefault: %s '%s' in %s failed: %s", what, key, path_.c_str(), sqlite3_errmsg(db_));
    }

    bool exec(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            log("UserDefault: \"%s\" on %s failed: %s", sql, path_.c_str(), err ? err : sqlite3_errstr(rc));
        }
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

    static bool isCorruption(int rc) {
        rc &= 0xff;
        return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
    }

    enum class Check { Ok, Corrupt, Failed };

    // Opens `path_` and checks it is a sound database; a file that merely cannot be opened or is
    // busy is "Failed", never "Corrupt", so it is left where it is.
    Check openAndCheck(std::string& reason) {
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            return Check::Failed;
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 2000);
        // Reading the header (any pragma touching the schema) tells a non-database apart; the
        // quick check walks every page and finds truncation and damaged b-trees.
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr);
        std::string result;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                if (!result.empty()) result += "; ";
                result += t ? reinterpret_cast<const char*>(t) : "";
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) reason = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (isCorruption(rc)) return Check::Corrupt;
        if (rc != SQLITE_OK) return Check::Failed;
        if (result != "ok") {
            reason = result.substr(0, 200);
            return Check::Corrupt;
        }
        return Check::Ok;
    }

    // Renames the damaged file (and its journal files, which belong to it) to the first free
    // "<path>.corrupt-<n>".
    bool moveAside(std::string& movedTo) {
        for (int n = 1; n < 1000; ++n) {
            std::string candidate = path_ + ".corrupt-" + std::to_string(n);
            if (fileExists(candidate)) continue;
            if (std::rename(path_.c_str(), candidate.c_str()) != 0) {
                log("UserDefault: cannot move the damaged store %s aside to %s: %s", path_.c_str(), candidate.c_str(),
                    std::strerror(errno));
                return false;
            }
            for (const char* suffix : {"-wal", "-journal"}) {
                std::string side = path_ + suffix;
                if (fileExists(side)) std::rename(side.c_str(), (candidate + suffix).c_str());
            }
            std::remove((path_ + "-shm").c_str());
            movedTo = candidate;
            return true;
        }
        log("UserDefault: cannot move the damaged store %s aside: no free name", path_.c_str());
        return false;
    }

    bool prepareSchema() {
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) return false;
        if (!exec("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type TEXT, value)")) return false;
        const char* getSql = "SELECT type, value FROM kv WHERE key = ?1";
        const char* setSql = "INSERT OR REPLACE INTO kv(key, type, value) VALUES(?1, ?2, ?3)";
        if (sqlite3_prepare_v2(db_, getSql, -1, &get_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, setSql, -1, &set_, nullptr) != SQLITE_OK) {
            log("UserDefault: cannot use the table kv in %s: %s", path_.c_str(), sqlite3_errmsg(db_));
            return false;
        }
        return true;
    }

    void closeDb() {
        sqlite3_finalize(get_);
        sqlite3_finalize(set_);
        get_ = set_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // Falls back to a store in memory so the game runs on (settings then last for this run only).
    void openInMemory() {
        closeDb();
        log("UserDefault: settings are kept in memory only for this run");
        std::string keep = path_;
        path_ = ":memory:";
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK || !prepareSchema()) closeDb();
        path_ = keep;
    }

    void open() {
        opened_ = true;
        path_ = explicitPath_.empty() ? defaultPath() : explicitPath_;
        std::string reason;
        Check c = openAndCheck(reason);
        if (c == Check::Corrupt) {
            closeDb();
            std::string movedTo;
            if (!moveAside(movedTo)) {
                openInMemory();
                return;
            }
            log("UserDefault: store %s is corrupt or not a database (%s); moved it aside to %s and started empty",
                path_.c_str(), reason.c_str(), movedTo.c_str());
            c = openAndCheck(reason);
        }
        if (c != Check::Ok) {
            log("UserDefault: cannot open the store %s: %s", path_.c_str(), reason.c_str());
            openInMemory();
            return;
        }
        if (!prepareSchema()) {
            log("UserDefault: the store %s is not usable; it is left as it is", path_.c_str());
            openInMemory();
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* set_ = nullptr;
    std::string explicitPath_;
    std::string path_;
    bool opened_ = false;
    int batchDepth_ = 0;
    bool batchFailed_ = false;
};

Store& store() {
    static Store s;
    return s;
}

void notify(const char* key, const char* type, const std::string& text) {
    if (key == nullptr) return;
    UserDefault::SetObserver o = store().observer;  // a copy: the observer may replace itself
    if (o) o(key, type, text);
}

}  // namespace

UserDefault* UserDefault::getInstance() {
    static UserDefault instance;
    store().ready();
    return &instance;
}

void UserDefault::destroyInstance() { store().close(); }

void UserDefault::setStorePath(const std::string& fullPath) { store().setPath(fullPath); }

bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    auto s = store().get(key);
    if (!s || s->columnType != SQLITE_INTEGER) return defaultValue;
    if (s->type == "bool" || s->type == "int") return s->integer != 0;
    return defaultValue;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    auto s = store().get(key);
    if (!s || s->columnType != SQLITE_INTEGER) return defaultValue;
    if (s->type != "bool" && s->type != "int") return defaultValue;
    if (s->integer < INT_MIN || s->integer > INT_MAX) return defaultValue;
    return static_cast<int>(s->integer);
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    auto s = store().get(key);
    if (!s || s->type != "string" || (s->columnType != SQLITE_TEXT && s->columnType != SQLITE_BLOB))
        return defaultValue;
    return s->text;
}

void UserDefault::setBoolForKey(const char* key, bool value) {
    store().set(key, "bool", [&](sqlite3_stmt* st, int i) { sqlite3_bind_int(st, i, value ? 1 : 0); });
    notify(key, "bool", value ? "true" : "false");
}

void UserDefault::setIntegerForKey(const char* key, int value) {
    store().set(key, "int", [&](sqlite3_stmt* st, int i) { sqlite3_bind_int(st, i, value); });
    notify(key, "int", std::to_string(value));
}

void UserDefault::setStringForKey(const char* key, const std::string& value) {
    store().set(key, "string", [&](sqlite3_stmt* st, int i) {
        sqlite3_bind_text64(st, i, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    });
    notify(key, "string", value);
}

void UserDefault::flush() { store().flush(); }

void UserDefault::beginBatch() { store().beginBatch(); }

void UserDefault::commitBatch() { store().commitBatch(); }

void UserDefault::setObserver(SetObserver o) { store().observer = std::move(o); }

}  // namespace engine
