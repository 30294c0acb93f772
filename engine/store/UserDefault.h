#pragma once
// Typed key-value settings store on SQLite, in the writable directory ("UserDefault.sqlite").
//
// Location: the path given to setStorePath (the game passes `<writable>/UserDefault.sqlite` at
// start-up); without one, "$SOLAR_DATA_DIR/UserDefault.sqlite", else "./UserDefault.sqlite".
// Each key is one row of kv(key TEXT PRIMARY KEY, type TEXT, value) with its type "bool", "int" or
// "string".
//
// Durability: each set is committed when it returns (a process killed right after finds the value
// on the next start). `beginBatch`/`commitBatch` group sets into one transaction that lands whole
// or not at all.
//
// Never losing a value: every row is read into memory when the store opens, and reads answer from
// memory, so what could be read once stays readable for the whole run.
// - A file showing any sign of damage (the integrity check, a table kv without the columns key, type
//   and value, a corruption code while reading or writing, a format this SQLite cannot read or
//   cannot write, a write its own schema refuses: a NOT NULL column without a default, a STRICT
//   column of another type; a value column that turns numeric text into numbers) has every row that can still be read
//   salvaged, also from the table's own pages when the first page (header, schema) is damaged (SQLite's recover
//   extension); the file is moved aside to "<path>.corrupt-<n>" (n one above the highest there is) and a fresh store
//   holding the salvage is written whole as "<path>.new" and renamed over `<path>` in one step (logged once, naming
//   both paths). A process killed at any moment of this leaves the damaged file, or only the moved-aside one, or the
//   whole fresh store: a start that finds no store but a moved-aside one salvages from that (the newest).
// - A WAL store in a folder that cannot be written and without its -shm file is read with its log
//   through a copy in the temporary folder; where no copy can be made, the main file alone is
//   read and the log is logged as left unread.
// - A store that can be read but not written (read-only folder, full disk, I/O errors) keeps new
//   values in memory and writes them at the next write that works (logged once when writing
//   fails, once when it works again). A file that cannot be read at all is never written in this
//   run: writing there could replace values never seen.
// - A store file deleted while the game runs is noticed at the next write and written anew from
//   memory (logged).
// - A write the store refuses (a constraint of a foreign table) drops that set, or the whole batch,
//   in memory too, as if it had not been made (logged).
//
// Errors are logged, never thrown nor returned. Main thread only.
#include <functional>
#include <string>

namespace engine {

class UserDefault {
public:
    static UserDefault* getInstance();
    // Closes the store (tests reopen it on another path); the next getInstance opens
    // `<writable>/UserDefault.sqlite` again, or the path given here.
    static void destroyInstance();
    static void setStorePath(const std::string& fullPath);

    // A missing key answers the default. A value stored under another type converts where that is
    // unambiguous, and the conversion is logged: bool and int into each other (non-zero is true),
    // a real without fraction, the texts "0", "1", "true", "false" and decimal integers. An
    // integer beyond 32 bits reads clamped to INT_MIN or INT_MAX (logged). Anything else (text such
    // as "no", NULL, a fraction) answers the default, logged. Bools and ints never read as strings.
    bool getBoolForKey(const char* key, bool defaultValue = false);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    std::string getStringForKey(const char* key, const std::string& defaultValue = "");
    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setStringForKey(const char* key, const std::string& value);
    // Each set is durable when it returns; this tries once more to write the values kept in memory
    // after writing failed (outside a batch), so that they reach the file and the observer now.
    void flush();

    // Sets between these two calls land in one transaction, committed by the outermost
    // commitBatch. Nested calls count. If any set in it fails, the later ones are skipped and the
    // whole batch is rolled back (logged); closing the store inside a batch drops it.
    void beginBatch();
    void commitBatch();

    // Whether the key holds a value (of any type).
    bool hasKey(const char* key);

    // Observer for traces, told of each value once it has reached the file: (key, type
    // "bool"|"int"|"string", value as text: true/false, decimal, or the raw string). A batch
    // reports its sets at its commit; a value kept in memory while writing failed is reported when
    // it is finally written.
    using SetObserver = std::function<void(const std::string& key, const char* type, const std::string& value)>;
    void setObserver(SetObserver o);
    // Told of each set whose write did not reach the file, with a one-word reason: "full" (no
    // space), "read-only", "io" (an I/O error), "busy" (locked by another process), "unreadable"
    // (a file this run could not read, left alone), "refused" (the database refused the row; the set
    // is dropped). Except for "refused" the value stays in memory and is written later.
    using FailureObserver = std::function<void(const std::string& key, const std::string& reason)>;
    void setFailureObserver(FailureObserver o);
};

}  // namespace engine
