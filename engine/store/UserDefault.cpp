#include "engine/store/UserDefault.h"

#include <sqlite3.h>
#include <sqlite3recover.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/WholeFile.h"

namespace engine {

namespace {

// One stored value: its type tag and the value column as SQLite held it.
struct Stored {
    std::string type;
    int columnType = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double real = 0;
    std::string text;  // TEXT and BLOB
};

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

long long fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// How a failing SQLite call is to be taken.
enum class Fault {
    Damage,     // the file is not a sound store: salvage, move aside, start a fresh one
    Transient,  // the file may be fine but cannot be used now (permissions, space, locks, I/O)
    Refused,    // the database refused this one write (a constraint): drop the set
};

Fault classify(int rc) {
    // The file's own schema refusing a row of ours (a NOT NULL column without a default, a STRICT
    // column of another type): no write will ever pass, so the file is not a store of ours.
    if (rc == SQLITE_CONSTRAINT_NOTNULL || rc == SQLITE_CONSTRAINT_DATATYPE) return Fault::Damage;
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:  // "unsupported file format", a malformed schema
        case SQLITE_SCHEMA:
        case SQLITE_RANGE: return Fault::Damage;
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH: return Fault::Refused;
        default: return Fault::Transient;
    }
}

// The one word a failed write is reported with.
const char* reasonWord(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL: return "full";
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: return "read-only";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "busy";
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH: return "refused";
        default: return "io";
    }
}

std::string describe(const Stored& s) {
    switch (s.columnType) {
        case SQLITE_NULL: return "NULL";
        case SQLITE_INTEGER: return "the integer " + std::to_string(s.integer);
        case SQLITE_FLOAT: {
            char b[64];
            std::snprintf(b, sizeof b, "the real %.17g", s.real);
            return b;
        }
        default: {
            std::string t = s.text.substr(0, 40);
            for (char& c : t)
                if (static_cast<unsigned char>(c) < 0x20) c = '?';
            return "the text \"" + t + (s.text.size() > 40 ? "...\"" : "\"");
        }
    }
}

// A decimal integer with an optional sign and nothing else; out of range saturates.
std::optional<sqlite3_int64> parseDecimal(const std::string& t, bool& saturated) {
    saturated = false;
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    if (i == t.size() || t.size() - i > 64) return std::nullopt;
    sqlite3_int64 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        if (!saturated) {
            if (v > (LLONG_MAX - (t[i] - '0')) / 10) {
                saturated = true;
            } else {
                v = v * 10 + (t[i] - '0');
            }
        }
    }
    if (saturated) return neg ? LLONG_MIN : LLONG_MAX;
    return neg ? -v : v;
}

// The file is outside input: SQL stored in its schema (triggers, functions in defaults or
// checks) must not run with our writes.
void harden(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

// The connection, the values in memory and what of them still has to reach the file.
// Main thread only, like the rest of the engine.
class Store {
public:
    ~Store() { close(); }

    void setPath(const std::string& path) {
        if (path == explicitPath_) return;
        close();
        explicitPath_ = path;
    }

    // Opens lazily so that setStorePath may come before the first use.
    void ready() {
        if (!opened_) open();
    }

    void close() {
        if (opened_ && batchDepth_ > 0) {
            log("UserDefault: %s closed inside an uncommitted batch; its sets are dropped", path_.c_str());
            revertBatch();
        }
        batchDepth_ = 0;
        batchJournal_.clear();
        if (opened_ && !dirty_.empty()) writeDirty(nullptr);  // a last try for values kept in memory
        closeDb();
        values_.clear();
        dirty_.clear();
        opened_ = false;
        unreadable_ = false;
        damaged_ = false;
        failing_ = false;
    }

    const Stored* get(const char* key) {
        if (key == nullptr) return nullptr;
        ready();
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }

    void set(const char* key, Stored value) {
        if (key == nullptr) return;
        ready();
        const std::string k = key;
        if (batchJournal_.find(k) == batchJournal_.end()) {
            auto it = values_.find(k);
            batchJournal_[k] = it == values_.end() ? std::nullopt : std::optional<Stored>(it->second);
        }
        values_[k] = std::move(value);
        markDirty(k);
        if (batchDepth_ == 0) {
            // A set on its own is a batch of one.
            std::vector<std::string> mine{k};
            writeDirty(&mine);
            batchJournal_.clear();
        }
    }

    // Tries to write the values kept in memory (outside a batch, which lands at its commit).
    void flush() {
        if (opened_ && batchDepth_ == 0 && !dirty_.empty()) writeDirty(nullptr);
    }

    void beginBatch() {
        ready();
        ++batchDepth_;
    }

    void commitBatch() {
        if (batchDepth_ == 0) {
            log("UserDefault: commitBatch without beginBatch on %s (ignored)", path_.c_str());
            return;
        }
        if (--batchDepth_ > 0) return;
        std::vector<std::string> mine;
        for (const std::string& k : dirty_)
            if (batchJournal_.count(k)) mine.push_back(k);
        writeDirty(&mine);
        batchJournal_.clear();
    }

    UserDefault::SetObserver observer;
    UserDefault::FailureObserver failureObserver;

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

    void markDirty(const std::string& k) {
        if (std::find(dirty_.begin(), dirty_.end(), k) == dirty_.end()) dirty_.push_back(k);
    }

    // Puts the values a batch changed back as they were before it.
    void revertBatch() {
        for (auto& [k, before] : batchJournal_) {
            if (before) {
                values_[k] = *before;
            } else {
                values_.erase(k);
            }
            dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), k), dirty_.end());
        }
        batchJournal_.clear();
    }

    bool exec(sqlite3* db, const char* sql, int* rcOut = nullptr) {
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (rcOut) *rcOut = rc;
        if (rc != SQLITE_OK && rcOut == nullptr) {
            log("UserDefault: \"%s\" on %s failed: %s", sql, path_.c_str(), err ? err : sqlite3_errstr(rc));
        }
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

    void closeDb() {
        sqlite3_finalize(set_);
        set_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // ---- reading a file into memory -------------------------------------------------------

    struct ReadResult {
        bool damaged = false;
        bool unreadable = false;  // not even opened or checked: a transient fault
        std::string problem;
    };

    // Takes a failing code into `r`: damage, or (when nothing is wrong yet) a transient fault
    // that leaves the file unread.
    static void noteFault(sqlite3* db, ReadResult& r, int rc, const std::string& what) {
        if (classify(rc) == Fault::Damage) {
            if (!r.damaged) r.problem = what + ": " + sqlite3_errmsg(db);
            r.damaged = true;
        } else if (!r.damaged && !r.unreadable) {
            r.unreadable = true;
            r.problem = what + ": " + sqlite3_errmsg(db);
        }
    }

    // Reads every row it can from `db` into `out`. Damage does not stop it: rows behind a broken
    // page are looked for one by one.
    ReadResult readRows(sqlite3* db, std::map<std::string, Stored>& out) {
        ReadResult r;
        if (!checkIntegrity(db, r)) return r;
        if (!checkColumns(db, r)) return r;
        scanRows(db, r, out);
        return r;
    }

    // The integrity check walks every page and also matches each index against its table: a
    // quick check passes a broken key index, and a write through it then leaves two rows for a
    // key. A settings store is small, so the full check costs little. False when the file cannot
    // be read now at all.
    static bool checkIntegrity(sqlite3* db, ReadResult& r) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        std::string result;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                if (!result.empty()) result += "; ";
                if (result.size() < 300) result += t ? reinterpret_cast<const char*>(t) : "";
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) {
            noteFault(db, r, rc, "the check");
            return !r.unreadable;
        }
        if (result != "ok") {
            r.damaged = true;
            r.problem = result.substr(0, 200);
        }
        return true;
    }

    // Whether a column declared `type` turns text that looks like a number into a number (the
    // INTEGER, REAL and NUMERIC affinities): a string saved there would come back as a number.
    static bool numericAffinity(std::string type) {
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (type.find("INT") != std::string::npos) return true;
        if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
            type.find("TEXT") != std::string::npos)
            return false;
        if (type.empty() || type.find("BLOB") != std::string::npos || type == "ANY") return false;
        return true;  // REAL, FLOA, DOUB, and every other name: REAL or NUMERIC
    }

    // The table: absent is fine (a foreign database gains it), without our columns is damage.
    // A value column that turns numeric text into numbers is damage too, though its rows are read.
    // True when there are rows of ours to read.
    static bool checkColumns(sqlite3* db, ReadResult& r) {
        bool hasKey = false, hasType = false, hasValue = false, any = false;
        std::string valueType;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info('kv')", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                any = true;
                const unsigned char* t = sqlite3_column_text(st, 0);
                std::string name = t ? reinterpret_cast<const char*>(t) : "";
                hasKey |= name == "key";
                hasType |= name == "type";
                if (name == "value") {
                    hasValue = true;
                    const unsigned char* declared = sqlite3_column_text(st, 1);
                    valueType = declared ? reinterpret_cast<const char*>(declared) : "";
                }
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) {
            noteFault(db, r, rc, "reading the schema");
            return false;
        }
        if (!any) return false;
        if (!hasKey || !hasType || !hasValue) {
            if (!r.damaged) r.problem = "the table kv lacks the columns key, type and value";
            r.damaged = true;
            return false;
        }
        if (numericAffinity(valueType)) {
            if (!r.damaged)
                r.problem =
                    "the column value of the table kv is declared " + valueType + ", which turns text into numbers";
            r.damaged = true;
        }
        return true;
    }

    // Keeps one row (rowid, key, type, value from column `first - 1` on) unless a row of a higher
    // rowid already gave that key. A damaged key index can leave two rows for one key; the later
    // one (the higher rowid, as every replace takes a new one) is the value last written.
    static void takeRow(sqlite3_stmt* s, int first, std::map<std::string, Stored>& out,
                        std::map<std::string, sqlite3_int64>& rowOf) {
        const unsigned char* k = sqlite3_column_text(s, first);
        if (k == nullptr) return;
        std::string key(reinterpret_cast<const char*>(k), static_cast<size_t>(sqlite3_column_bytes(s, first)));
        const sqlite3_int64 rowid = sqlite3_column_int64(s, first - 1);
        auto seen = rowOf.find(key);
        if (seen != rowOf.end() && seen->second > rowid) return;
        rowOf[key] = rowid;
        Stored v;
        const unsigned char* t = sqlite3_column_text(s, first + 1);
        if (t) v.type = reinterpret_cast<const char*>(t);
        v.columnType = sqlite3_column_type(s, first + 2);
        if (v.columnType == SQLITE_INTEGER) {
            v.integer = sqlite3_column_int64(s, first + 2);
        } else if (v.columnType == SQLITE_FLOAT) {
            v.real = sqlite3_column_double(s, first + 2);
        } else if (v.columnType != SQLITE_NULL) {
            const void* p = v.columnType == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(s, first + 2))
                                                        : sqlite3_column_blob(s, first + 2);
            int n = sqlite3_column_bytes(s, first + 2);
            if (p != nullptr && n > 0) v.text.assign(static_cast<const char*>(p), static_cast<size_t>(n));
        }
        out[std::move(key)] = std::move(v);
    }

    // The rows, in rowid order; after a failure the next rowids are tried one by one, then the
    // scan resumes behind them.
    static void scanRows(sqlite3* db, ReadResult& r, std::map<std::string, Stored>& out) {
        std::map<std::string, sqlite3_int64> rowOf;
        sqlite3_stmt* scan = nullptr;
        sqlite3_stmt* one = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT rowid, key, type, value FROM kv WHERE rowid > ?1 ORDER BY rowid", -1,
                                    &scan, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, "SELECT rowid, key, type, value FROM kv WHERE rowid = ?1", -1, &one, nullptr);
        if (rc != SQLITE_OK) {
            // A table without rowids: one plain scan, as far as it goes.
            sqlite3_finalize(scan);
            sqlite3_finalize(one);
            scan = one = nullptr;
            rc = sqlite3_prepare_v2(db, "SELECT 0, key, type, value FROM kv", -1, &scan, nullptr);
            if (rc != SQLITE_OK) {
                noteFault(db, r, rc, "reading the table kv");
                return;
            }
            while ((rc = sqlite3_step(scan)) == SQLITE_ROW) takeRow(scan, 1, out, rowOf);
            if (rc != SQLITE_DONE) noteFault(db, r, rc, "reading the table kv");
            sqlite3_finalize(scan);
            return;
        }
        sqlite3_int64 last = LLONG_MIN;
        // Rowids come from 1 upwards; a stretch of 4 windows without a single row found ends the
        // search.
        for (int misses = 0; misses < 4;) {
            const size_t before = out.size();
            sqlite3_reset(scan);
            sqlite3_bind_int64(scan, 1, last);
            while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
                last = sqlite3_column_int64(scan, 0);
                takeRow(scan, 1, out, rowOf);
            }
            if (rc == SQLITE_DONE) break;
            noteFault(db, r, rc, "reading the table kv");
            if (r.unreadable || last > LLONG_MAX - 300) break;
            if (last == LLONG_MIN) last = 0;
            for (int k = 1; k <= 64; ++k) {
                sqlite3_reset(one);
                sqlite3_bind_int64(one, 1, last + k);
                if (sqlite3_step(one) == SQLITE_ROW) takeRow(one, 1, out, rowOf);
            }
            last += 64;
            misses = out.size() == before ? misses + 1 : 0;
        }
        sqlite3_finalize(scan);
        sqlite3_finalize(one);
    }

    // Rows of a damaged file found by SQLite's recover extension, which reads the pages
    // themselves (through sqlite_dbpage). First as the file is: the tables its schema still names
    // (under any name: a damaged schema text may rename kv or its columns), and the cells of pages
    // no table claims. Then, for the keys still missing, a copy of the file whose first page is
    // rebuilt empty (a sound header, no schema): every table page is then unclaimed, so damage to
    // the header or the schema text no longer hides the rows on their own pages. Only rows of
    // three fields, a text key and one of our type tags count; only keys `out` lacks are added (what
    // the file's own b-trees gave stays). Returns how many it added.
    static size_t recoverRows(sqlite3* db, std::map<std::string, Stored>& out) {
        std::map<std::string, Stored> found;
        recoverFrom(db, found);
        const char* file = sqlite3_db_filename(db, "main");
        if (file != nullptr && *file != '\0') {
            std::map<std::string, Stored> more;
            recoverWithEmptyFirstPage(file, more);
            for (auto& [k, v] : more) found.emplace(k, std::move(v));
        }
        size_t added = 0;
        for (auto& [k, v] : found) added += out.emplace(k, std::move(v)).second ? 1 : 0;
        return added;
    }

    // Runs the recovery of `db` into a private in-memory database and takes the rows of ours it
    // finds (the higher rowid of two for one key).
    static void recoverFrom(sqlite3* db, std::map<std::string, Stored>& found) {
        sqlite3* mem = nullptr;
        if (sqlite3_open_v2(":memory:", &mem, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(mem);
            return;
        }
        // The statements recovery produces; one that fails is skipped.
        auto runSql = [](void* ctx, const char* sql) -> int {
            sqlite3_exec(static_cast<sqlite3*>(ctx), sql, nullptr, nullptr, nullptr);
            return SQLITE_OK;
        };
        sqlite3_recover* rec = sqlite3_recover_init_sql(db, "main", runSql, mem);
        if (rec != nullptr) {
            sqlite3_recover_config(rec, SQLITE_RECOVER_LOST_AND_FOUND, const_cast<char*>("lost_and_found"));
            int rc = SQLITE_OK;
            for (int steps = 0; steps < 1000000 && rc == SQLITE_OK; ++steps) rc = sqlite3_recover_step(rec);
            sqlite3_recover_finish(rec);
        }
        // Each recovered table: our columns by name where it has them, else its first three.
        std::vector<std::string> queries;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(mem, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const std::string table = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                if (table == "lost_and_found") {
                    queries.push_back("SELECT id, c0, c1, c2 FROM lost_and_found WHERE nfield = 3");
                    continue;
                }
                std::vector<std::string> cols;
                sqlite3_stmt* ti = nullptr;
                char* q = sqlite3_mprintf("SELECT name FROM pragma_table_info(%Q)", table.c_str());
                if (sqlite3_prepare_v2(mem, q, -1, &ti, nullptr) == SQLITE_OK)
                    while (sqlite3_step(ti) == SQLITE_ROW)
                        cols.push_back(reinterpret_cast<const char*>(sqlite3_column_text(ti, 0)));
                sqlite3_finalize(ti);
                sqlite3_free(q);
                auto has = [&](const char* name) { return std::find(cols.begin(), cols.end(), name) != cols.end(); };
                const bool ours = has("key") && has("type") && has("value");
                if (!ours && cols.size() < 3) continue;
                const std::string k = ours ? "key" : cols[0], t = ours ? "type" : cols[1], v = ours ? "value" : cols[2];
                q = sqlite3_mprintf("SELECT rowid, \"%w\", \"%w\", \"%w\" FROM \"%w\"", k.c_str(), t.c_str(), v.c_str(),
                                    table.c_str());
                queries.push_back(q);
                sqlite3_free(q);
            }
        }
        sqlite3_finalize(st);
        std::map<std::string, sqlite3_int64> rowOf;
        for (const std::string& query : queries) {
            sqlite3_stmt* rows = nullptr;
            if (sqlite3_prepare_v2(mem, query.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
                sqlite3_finalize(rows);
                continue;
            }
            while (sqlite3_step(rows) == SQLITE_ROW) {
                if (sqlite3_column_type(rows, 1) != SQLITE_TEXT || sqlite3_column_type(rows, 2) != SQLITE_TEXT)
                    continue;
                const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(rows, 2));
                if (type != "bool" && type != "int" && type != "string") continue;
                takeRow(rows, 1, found, rowOf);
            }
            sqlite3_finalize(rows);
        }
        sqlite3_close(mem);
    }

    // Recovery from a copy of `file` (in a private temporary folder) whose first page is a fresh
    // empty one: tried with the page size the header gives, if it is one, and with SQLite's
    // default.
    static void recoverWithEmptyFirstPage(const std::string& file, std::map<std::string, Stored>& found) {
        std::vector<uint8_t> raw;
        if (!readWholeFile(file, raw, size_t(64) << 20)) return;
        const std::string bytes(raw.begin(), raw.end());
        if (bytes.size() < 1024) return;
        std::vector<unsigned> sizes;
        unsigned given = unsigned(static_cast<unsigned char>(bytes[16])) << 8 | static_cast<unsigned char>(bytes[17]);
        if (given == 1) given = 65536;
        if (given >= 512 && given <= 65536 && (given & (given - 1)) == 0) sizes.push_back(given);
        if (given != 4096) sizes.push_back(4096);
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        std::string dir = (tmp / "solar-store-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return;
        for (unsigned pageSize : sizes) {
            if (bytes.size() < 2ull * pageSize) continue;
            std::string copy = bytes.substr(0, bytes.size() / pageSize * pageSize);
            std::fill(copy.begin(), copy.begin() + pageSize, '\0');
            static const char kHeader[] = "SQLite format 3";
            std::memcpy(&copy[0], kHeader, sizeof kHeader);  // with its NUL
            auto put = [&](size_t at, unsigned long v, size_t len) {
                for (size_t i = 0; i < len; ++i) copy[at + i] = static_cast<char>(v >> (8 * (len - 1 - i)));
            };
            put(16, pageSize == 65536 ? 1 : pageSize, 2);
            copy[18] = copy[19] = 1;  // legacy journal: no log is looked for
            copy[21] = 64, copy[22] = 32, copy[23] = 32;
            put(28, copy.size() / pageSize, 4);  // pages
            put(44, 4, 4);                       // schema format
            put(56, 1, 4);                       // UTF-8
            copy[100] = 0x0d;                    // an empty table leaf: no schema
            put(105, pageSize == 65536 ? 0 : pageSize, 2);
            const std::string path = dir + "/rebuilt.sqlite";
            std::FILE* out = std::fopen(path.c_str(), "wb");
            if (out == nullptr) break;
            const bool ok = std::fwrite(copy.data(), 1, copy.size(), out) == copy.size();
            if (std::fclose(out) != 0 || !ok) break;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                harden(db);
                const size_t before = found.size();
                recoverFrom(db, found);
                sqlite3_close(db);
                if (found.size() > before) break;
            } else {
                sqlite3_close(db);
            }
        }
        std::filesystem::remove_all(dir, ec);
    }

    // Opens the file for reading and writing if it can, for reading only if not. Leaves db_ set
    // to a connection that can write, or null.
    ReadResult load() {
        // A file cut short (the header counts more pages than there are) is refused as malformed
        // before a single row is read; read a copy padded to its full length instead, where only the
        // lost pages are missing.
        const std::string padded = paddedCopy();
        if (!padded.empty()) {
            const std::string keep = path_;
            path_ = padded;
            ReadResult r = loadFrom();
            path_ = keep;
            closeDb();
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((padded + suffix).c_str());
            r.damaged = true;
            if (r.problem.empty()) r.problem = "the file is shorter than its header says";
            return r;
        }
        ReadResult r = loadFrom();
        if (!r.damaged && !r.unreadable && unwritableFormat()) {
            // Readable, but no write will ever pass: as good as damaged.
            closeDb();
            r.damaged = true;
            r.problem = "a file format this SQLite can read but not write";
        }
        return r;
    }

    // Whether the header names a write format version this SQLite does not know (it then opens
    // the file for reading only).
    bool unwritableFormat() const {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        if (f == nullptr) return false;
        unsigned char h[20];
        const bool whole = std::fread(h, 1, sizeof h, f) == sizeof h;
        std::fclose(f);
        return whole && std::memcmp(h, "SQLite format 3", 16) == 0 && h[18] > 2;
    }

    // "<path>.salvage" holding the file padded with zeros to the length its header gives, or empty
    // when the file is not short (or not a database at all).
    std::string paddedCopy() {
        std::vector<uint8_t> raw;
        if (!readWholeFile(path_, raw, size_t(64) << 20)) return "";
        std::string bytes(raw.begin(), raw.end());
        if (bytes.size() < 100 || bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0) return "";
        auto u = [&](size_t at, size_t len) {
            unsigned long v = 0;
            for (size_t i = 0; i < len; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        unsigned long pageSize = u(16, 2);
        if (pageSize == 1) pageSize = 65536;
        const unsigned long pages = u(28, 4);
        if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0) return "";
        const unsigned long long full = static_cast<unsigned long long>(pageSize) * pages;
        if (full <= bytes.size() || full > (64ull << 20)) return "";
        bytes.resize(full, '\0');
        const std::string copy = path_ + ".salvage";
        std::FILE* out = std::fopen(copy.c_str(), "wb");
        if (out == nullptr) return "";
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        if (std::fclose(out) != 0 || !ok) {
            std::remove(copy.c_str());
            return "";
        }
        return copy;
    }

    ReadResult loadFrom() {
        ReadResult r;
        const int modes[] = {SQLITE_OPEN_READWRITE, SQLITE_OPEN_READONLY, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI};
        for (int attempt = 0; attempt < 3; ++attempt) {
            sqlite3* db = nullptr;
            std::string name = path_;
            if (attempt == 2) {
                // A read-only folder cannot hold the shared-memory file a WAL store needs to be
                // read. With a log beside the file, a copy of both elsewhere is read instead; where
                // there is none (or no copy can be made), an immutable open reads the main file
                // alone.
                std::string why;
                if (!readingCopy_ && fileSize(path_ + "-wal") > 0) {
                    std::optional<ReadResult> viaCopy = loadCopy(why);
                    if (viaCopy) return *viaCopy;
                    log("UserDefault: the store %s has a write-ahead log but no -shm file, in a folder that cannot be "
                        "written (%s); the log is left unread, so values saved since its last checkpoint are not "
                        "shown",
                        path_.c_str(), why.c_str());
                }
                name = "file:";
                for (char c : path_) {
                    if (c == '?' || c == '#' || c == '%') {
                        char b[4];
                        std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
                        name += b;
                    } else {
                        name += c;
                    }
                }
                name += "?immutable=1";
            }
            int rc = sqlite3_open_v2(name.c_str(), &db, modes[attempt], nullptr);
            if (rc != SQLITE_OK) {
                r.unreadable = true;
                r.problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
                sqlite3_close(db);
                continue;
            }
            harden(db);
            std::map<std::string, Stored> rows;
            ReadResult got = readRows(db, rows);
            if (got.unreadable && !got.damaged) {
                r = got;
                sqlite3_close(db);
                continue;
            }
            if (got.damaged) {
                const size_t more = recoverRows(db, rows);
                if (more > 0) log("UserDefault: recovered %zu more keys of %s from its pages", more, path_.c_str());
            }
            values_ = std::move(rows);
            if (attempt == 0 && !got.damaged) {
                db_ = db;
            } else {
                sqlite3_close(db);
            }
            return got;
        }
        return r;
    }

    // Reads the file and its write-ahead log through copies of both in a private temporary
    // folder. Nothing when no copy can be made (`why` says so).
    std::optional<ReadResult> loadCopy(std::string& why) {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) {
            why = "no temporary folder: " + ec.message();
            return std::nullopt;
        }
        std::string dir = (tmp / "solar-store-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) {
            why = "cannot make a folder in " + tmp.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        const std::string copy = dir + "/UserDefault.sqlite";
        std::optional<ReadResult> out;
        if (!std::filesystem::copy_file(path_, copy, ec) ||
            !std::filesystem::copy_file(path_ + "-wal", copy + "-wal", ec)) {
            why = "cannot copy it to " + dir + ": " + ec.message();
        } else {
            log("UserDefault: the store %s has a write-ahead log but no -shm file, in a folder that cannot be written; "
                "read with its log through a copy",
                path_.c_str());
            const std::string keep = path_;
            path_ = copy;
            readingCopy_ = true;
            out = loadFrom();
            readingCopy_ = false;
            closeDb();
            path_ = keep;
        }
        std::filesystem::remove_all(dir, ec);
        return out;
    }

    // ---- writing --------------------------------------------------------------------------

    // Makes db_ a connection that can write, with the table and its statement. False (and the
    // SQLite code in rc) when it cannot now.
    bool prepareWriter(sqlite3* db, int& rc) {
        if ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return false;
        if ((rc = sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr)) != SQLITE_OK) return false;
        if ((rc = sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type TEXT, value)", nullptr,
                               nullptr, nullptr)) != SQLITE_OK)
            return false;
        rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, type, value) VALUES(?1, ?2, ?3)", -1, &set_,
                                nullptr);
        return rc == SQLITE_OK;
    }

    bool openWriter(int& rc) {
        if (db_ == nullptr) {
            rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (rc != SQLITE_OK) {
                closeDb();
                return false;
            }
            harden(db_);
        }
        if (set_ == nullptr && !prepareWriter(db_, rc)) {
            if (rc == SQLITE_OK) rc = SQLITE_ERROR;
            closeDb();
            return false;
        }
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) fileIno_ = st.st_ino;
        return true;
    }

    // The highest n of the files "<path>.corrupt-<n>" there are, 0 when there is none.
    int newestAside() const {
        int newest = 0;
        for (int n = 1; n < 1000; ++n)
            if (fileExists(path_ + ".corrupt-" + std::to_string(n))) newest = n;
        return newest;
    }

    // Renames the damaged file (and its journal files, which belong to it) to "<path>.corrupt-<n>",
    // n one above the highest there is, so that the newest moved-aside file has the highest n.
    bool moveAside(std::string& movedTo) {
        for (int n = newestAside() + 1; n < 1000; ++n) {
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

    // Replaces a damaged file by a fresh one holding everything in memory.
    bool replaceDamaged(const std::string& problem) {
        closeDb();
        std::string movedTo;
        if (!moveAside(movedTo)) return false;
        damaged_ = false;
        log("UserDefault: store %s is corrupt or not a database (%s); salvaged %zu keys, moved it aside to %s and "
            "wrote a fresh store with them",
            path_.c_str(), problem.c_str(), values_.size(), movedTo.c_str());
        dirty_.clear();
        for (const auto& [k, v] : values_) dirty_.push_back(k);
        return true;
    }

    void bindValue(const Stored& v) {
        switch (v.columnType) {
            case SQLITE_INTEGER: sqlite3_bind_int64(set_, 3, v.integer); break;
            case SQLITE_FLOAT: sqlite3_bind_double(set_, 3, v.real); break;
            case SQLITE_TEXT:
                sqlite3_bind_text64(set_, 3, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case SQLITE_BLOB: sqlite3_bind_blob64(set_, 3, v.text.data(), v.text.size(), SQLITE_TRANSIENT); break;
            default: sqlite3_bind_null(set_, 3); break;
        }
    }

    // Writes `keys` in one transaction. Returns the SQLite code; a row that failed names its key in
    // `failedKey`.
    int writeOnce(const std::vector<std::string>& keys, std::string& failedKey) {
        int rc = SQLITE_OK;
        if (!openWriter(rc)) return rc;
        if (!exec(db_, "BEGIN IMMEDIATE", &rc)) return rc;
        for (const std::string& k : keys) {
            auto it = values_.find(k);
            if (it == values_.end()) continue;
            sqlite3_reset(set_);
            sqlite3_bind_text64(set_, 1, k.data(), k.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            sqlite3_bind_text(set_, 2, it->second.type.c_str(), -1, SQLITE_TRANSIENT);
            bindValue(it->second);
            rc = sqlite3_step(set_);
            sqlite3_reset(set_);
            sqlite3_clear_bindings(set_);
            if (rc != SQLITE_DONE) {
                failedKey = k;
                lastError_ = sqlite3_errmsg(db_);
                if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return rc;
            }
        }
        if (!exec(db_, "COMMIT", &rc)) {
            lastError_ = sqlite3_errmsg(db_);
            if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc;
        }
        return SQLITE_OK;
    }

    // Writes `keys` into a new file "<path>.new", closes it, and renames it over `path_` in one
    // step, so that a process killed at any moment leaves either no store (the damaged one moved
    // aside, salvaged again at the next start) or the whole new one. The log and shared memory
    // files of a store that is no longer there go first: they would be read as this file's.
    int writeFresh(const std::vector<std::string>& keys, std::string& failedKey) {
        const std::string target = path_;
        const std::string tmp = target + ".new";
        auto removeTmp = [&] {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((tmp + suffix).c_str());
        };
        removeTmp();
        closeDb();
        path_ = tmp;
        int rc = writeOnce(keys, failedKey);
        closeDb();  // the last connection: its log is checked into the file and removed
        path_ = target;
        if (rc == SQLITE_OK && (fileExists(tmp + "-wal") || fileExists(tmp + "-journal"))) {
            lastError_ = "the new file kept its log";
            rc = SQLITE_IOERR;
        }
        if (rc == SQLITE_OK) {
            for (const char* suffix : {"-wal", "-shm", "-journal"}) std::remove((target + suffix).c_str());
            if (std::rename(tmp.c_str(), target.c_str()) != 0) {
                const int e = errno;
                lastError_ = std::string("renaming ") + tmp + ": " + std::strerror(e);
                rc = SQLITE_IOERR;
                if (e == ENOSPC) rc = SQLITE_FULL;
                if (e == EROFS || e == EACCES || e == EPERM) rc = SQLITE_READONLY;
            } else {
                syncFolder(target);
                struct stat st;
                if (::stat(target.c_str(), &st) == 0) fileIno_ = st.st_ino;
            }
        }
        if (rc != SQLITE_OK) {
            removeTmp();
            fileIno_ = 0;
        }
        return rc;
    }

    // Makes a rename in the folder of `path` durable.
    static void syncFolder(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    // True when the file this store wrote has gone (deleted while the game runs).
    bool fileVanished() {
        if (fileIno_ == 0) return false;
        struct stat st;
        return ::stat(path_.c_str(), &st) != 0 && errno == ENOENT;
    }

    void reportFailure(const std::vector<std::string>* mine, const char* reason) {
        if (!failureObserver || mine == nullptr) return;
        UserDefault::FailureObserver o = failureObserver;
        for (const std::string& k : *mine) o(k, reason);
    }

    void reportWritten(const std::vector<std::string>& keys);

    // Writes every dirty key (older pending ones and the asking set's or batch's, `mine`) in one
    // transaction. A refusal drops `mine` (the batch); other failures are reported for `mine` and
    // keep everything pending for the next write.
    void writeDirty(const std::vector<std::string>* mine) {
        if (dirty_.empty()) return;
        if (unreadable_) {
            reportFailure(mine, "unreadable");
            return;
        }
        if (fileVanished()) {
            log("UserDefault: the store %s is gone (deleted while the game ran); writing it anew from memory",
                path_.c_str());
            closeDb();
            std::remove((path_ + "-wal").c_str());
            std::remove((path_ + "-shm").c_str());
            fileIno_ = 0;
        }
        if (damaged_ && !replaceDamaged(damageProblem_)) {
            enterFailing("the damaged file cannot be moved aside");
            reportFailure(mine, "read-only");
            return;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A new file (none yet, or the damaged one moved aside) is written whole beside its
            // place and renamed into it: everything in memory goes into it.
            const bool fresh = db_ == nullptr && !fileExists(path_);
            if (fresh) {
                dirty_.clear();
                for (const auto& [k, v] : values_) dirty_.push_back(k);
            }
            std::vector<std::string> keys = dirty_;
            std::string failedKey;
            int rc = fresh ? writeFresh(keys, failedKey) : writeOnce(keys, failedKey);
            if (rc == SQLITE_OK) {
                dirty_.erase(std::remove_if(dirty_.begin(), dirty_.end(),
                                            [&](const std::string& k) {
                                                return std::find(keys.begin(), keys.end(), k) != keys.end();
                                            }),
                             dirty_.end());
                if (failing_) {
                    failing_ = false;
                    log("UserDefault: writing the store %s works again; the values kept in memory are saved",
                        path_.c_str());
                }
                reportWritten(keys);
                return;
            }
            switch (classify(rc)) {
                case Fault::Damage:
                    if (attempt == 0 && replaceDamaged("writing: " + lastError_)) continue;
                    enterFailing(sqlite3_errstr(rc));
                    reportFailure(mine, "io");
                    return;
                case Fault::Refused: {
                    log("UserDefault: writing key '%s' in %s failed: %s", failedKey.c_str(), path_.c_str(),
                        lastError_.c_str());
                    // The refused set, or the batch it belongs to, is dropped as if never made.
                    std::vector<std::string> dropped;
                    for (const auto& [k, before] : batchJournal_) dropped.push_back(k);
                    if (dropped.empty()) dropped.push_back(failedKey);
                    if (dropped.size() > 1) {
                        for (const std::string& k : dropped)
                            if (k != failedKey)
                                log("UserDefault: writing key '%s' in %s skipped: its batch has already failed",
                                    k.c_str(), path_.c_str());
                        log("UserDefault: a write in the batch failed; the whole batch is rolled back in %s",
                            path_.c_str());
                    }
                    if (batchJournal_.empty()) {
                        values_.erase(failedKey);
                        dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), failedKey), dirty_.end());
                    } else {
                        revertBatch();
                    }
                    reportFailure(&dropped, "refused");
                    if (dirty_.empty()) return;
                    mine = nullptr;
                    continue;
                }
                case Fault::Transient:
                    closeDb();  // opened afresh at the next try: the folder or disk may have changed
                    enterFailing(sqlite3_errstr(rc));
                    reportFailure(mine, reasonWord(rc));
                    return;
            }
        }
    }

    void enterFailing(const char* why) {
        if (failing_) return;
        failing_ = true;
        log("UserDefault: cannot write the store %s (%s); new values are kept in memory and written when writing "
            "works again",
            path_.c_str(), why);
    }

    void open() {
        opened_ = true;
        path_ = explicitPath_.empty() ? defaultPath() : explicitPath_;
        values_.clear();
        dirty_.clear();
        fileIno_ = 0;
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT && newestAside() > 0) {
            // A salvage cut short: the damaged file was moved aside, the new one never arrived.
            if (!salvageAside(path_ + ".corrupt-" + std::to_string(newestAside()))) return;
        } else if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            ReadResult r = load();
            if (r.damaged) {
                damaged_ = true;
                damageProblem_ = r.problem;
                if (!replaceDamaged(r.problem)) {
                    enterFailing("the damaged file cannot be moved aside");
                    return;
                }
            }
            if (r.unreadable) {
                unreadable_ = true;
                log("UserDefault: cannot read the store %s (%s); it is left as it is and settings are kept in memory "
                    "only for this run",
                    path_.c_str(), r.problem.c_str());
                return;
            }
        } else if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            unreadable_ = true;
            log("UserDefault: the store %s is not a regular file; settings are kept in memory only for this run",
                path_.c_str());
            return;
        }
        if (!values_.empty() && !fileExists(path_)) {
            std::vector<std::string> none;
            writeDirty(&none);  // the salvage, as a new file written whole
            return;
        }
        int rc = SQLITE_OK;
        if (openWriter(rc)) {
            std::vector<std::string> none;
            writeDirty(&none);
        } else {
            if (values_.empty()) {
                log("UserDefault: cannot open the store %s: %s; settings are kept in memory only until writing works "
                    "again",
                    path_.c_str(), sqlite3_errstr(rc));
                failing_ = true;
            } else {
                enterFailing(sqlite3_errstr(rc));
            }
        }
    }

    // A start that finds no store but a moved-aside one reads that one (its log too, even one a
    // move cut short left at the store's place); the salvage is then written as a new store.
    // False when it cannot be read now: nothing is written in this run, so that the next start
    // tries again.
    bool salvageAside(const std::string& aside) {
        if (fileExists(path_ + "-wal") && !fileExists(aside + "-wal"))
            std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
        std::remove((path_ + "-shm").c_str());
        const std::string keep = path_;
        path_ = aside;
        ReadResult r = load();
        closeDb();
        path_ = keep;
        if (r.unreadable && values_.empty()) {
            unreadable_ = true;
            log("UserDefault: no store at %s but the moved-aside %s, which cannot be read now (%s); settings are kept "
                "in memory only for this run",
                path_.c_str(), aside.c_str(), r.problem.c_str());
            return false;
        }
        log("UserDefault: no store at %s but the moved-aside %s (a salvage cut short); salvaged %zu keys from it and "
            "wrote a fresh store with them",
            path_.c_str(), aside.c_str(), values_.size());
        dirty_.clear();
        for (const auto& [k, v] : values_) dirty_.push_back(k);
        return true;
    }

    std::map<std::string, Stored> values_;
    std::vector<std::string> dirty_;  // keys whose value in memory has not reached the file, oldest first
    std::map<std::string, std::optional<Stored>> batchJournal_;  // values before the open batch
    sqlite3* db_ = nullptr;
    sqlite3_stmt* set_ = nullptr;
    std::string explicitPath_;
    std::string path_;
    std::string lastError_;
    std::string damageProblem_;
    ino_t fileIno_ = 0;  // of the file the writer has open; 0 when none
    bool opened_ = false;
    bool unreadable_ = false;
    bool damaged_ = false;
    bool failing_ = false;
    bool readingCopy_ = false;  // loadFrom reads a private copy (loadCopy)
    int batchDepth_ = 0;
};

Store& store() {
    static Store s;
    return s;
}

std::string valueText(const Stored& v) {
    if (v.type == "bool" && v.columnType == SQLITE_INTEGER) return v.integer != 0 ? "true" : "false";
    if (v.columnType == SQLITE_INTEGER) return std::to_string(v.integer);
    return v.text;
}

void Store::reportWritten(const std::vector<std::string>& keys) {
    if (!observer) return;
    UserDefault::SetObserver o = observer;  // a copy: the observer may replace itself
    for (const std::string& k : keys) {
        auto it = values_.find(k);
        if (it == values_.end()) continue;
        const Stored v = it->second;
        const char* type = v.type == "bool" ? "bool" : v.type == "int" ? "int" : "string";
        o(k, type, valueText(v));
    }
}

void logConversion(const char* key, const Stored& s, const char* as) {
    log("UserDefault: key '%s' holds %s (stored as %s); read as %s", key, describe(s).c_str(),
        s.type.empty() ? "no type" : s.type.c_str(), as);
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
    const Stored* s = store().get(key);
    if (s == nullptr) return defaultValue;
    const bool tagged = s->type == "bool" || s->type == "int";
    switch (s->columnType) {
        case SQLITE_INTEGER:
            if (!tagged) logConversion(key, *s, s->integer != 0 ? "true" : "false");
            return s->integer != 0;
        case SQLITE_FLOAT:
            if (std::isfinite(s->real) && s->real == std::floor(s->real)) {
                logConversion(key, *s, s->real != 0 ? "true" : "false");
                return s->real != 0;
            }
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            if (s->text == "1" || s->text == "true" || s->text == "0" || s->text == "false") {
                const bool v = s->text == "1" || s->text == "true";
                logConversion(key, *s, v ? "true" : "false");
                return v;
            }
            break;
        default: break;
    }
    logConversion(key, *s, defaultValue ? "the default true" : "the default false");
    return defaultValue;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    const Stored* s = store().get(key);
    if (s == nullptr) return defaultValue;
    const bool tagged = s->type == "bool" || s->type == "int";
    std::optional<sqlite3_int64> v;
    bool saturated = false;
    switch (s->columnType) {
        case SQLITE_INTEGER: v = s->integer; break;
        case SQLITE_FLOAT:
            if (std::isfinite(s->real) && s->real == std::floor(s->real)) {
                v = s->real >= 9.2e18    ? LLONG_MAX
                    : s->real <= -9.2e18 ? LLONG_MIN
                                         : static_cast<sqlite3_int64>(s->real);
            }
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            if (s->text == "true" || s->text == "false") {
                v = s->text == "true" ? 1 : 0;
            } else {
                v = parseDecimal(s->text, saturated);
            }
            break;
        default: break;
    }
    if (!v) {
        logConversion(key, *s, ("the default " + std::to_string(defaultValue)).c_str());
        return defaultValue;
    }
    const sqlite3_int64 clamped = std::clamp<sqlite3_int64>(*v, INT_MIN, INT_MAX);
    if (clamped != *v || saturated) {
        logConversion(key, *s, (std::to_string(clamped) + ", clamped to 32 bits").c_str());
    } else if (!(tagged && s->columnType == SQLITE_INTEGER)) {
        logConversion(key, *s, std::to_string(clamped).c_str());
    }
    return static_cast<int>(clamped);
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    const Stored* s = store().get(key);
    if (s == nullptr) return defaultValue;
    if (s->columnType == SQLITE_TEXT || s->columnType == SQLITE_BLOB) return s->text;
    logConversion(key, *s, "the default text");
    return defaultValue;
}

bool UserDefault::hasKey(const char* key) { return store().get(key) != nullptr; }

void UserDefault::setBoolForKey(const char* key, bool value) {
    Stored s;
    s.type = "bool";
    s.columnType = SQLITE_INTEGER;
    s.integer = value ? 1 : 0;
    store().set(key, std::move(s));
}

void UserDefault::setIntegerForKey(const char* key, int value) {
    Stored s;
    s.type = "int";
    s.columnType = SQLITE_INTEGER;
    s.integer = value;
    store().set(key, std::move(s));
}

void UserDefault::setStringForKey(const char* key, const std::string& value) {
    Stored s;
    s.type = "string";
    s.columnType = SQLITE_TEXT;
    s.text = value;
    store().set(key, std::move(s));
}

void UserDefault::flush() { store().flush(); }

void UserDefault::beginBatch() { store().beginBatch(); }

void UserDefault::commitBatch() { store().commitBatch(); }

void UserDefault::setObserver(SetObserver o) { store().observer = std::move(o); }

void UserDefault::setFailureObserver(FailureObserver o) { store().failureObserver = std::move(o); }

}  // namespace engine
