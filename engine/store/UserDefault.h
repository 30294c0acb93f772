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
// or not at all. A store file that is corrupt or not a database is moved aside (logged, naming
// both paths) and the store starts empty; a readable store is never overwritten by defaults.
// A store that cannot be opened at all (no permission, locked) is left alone and the settings of
// this run are kept in memory.
//
// Errors are logged, never thrown nor returned: a failing store reads as defaults.
// Main thread only.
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

    // A missing key answers the default. A key stored with another type: bool and int convert
    // into each other (non-zero is true, true is 1); a string never reads as a bool or an int, nor
    // a bool or an int as a string: those answer the default.
    bool getBoolForKey(const char* key, bool defaultValue = false);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    std::string getStringForKey(const char* key, const std::string& defaultValue = "");
    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setStringForKey(const char* key, const std::string& value);
    // Everything is durable already; kept for callers that flush.
    void flush();

    // Sets between these two calls land in one transaction, committed by the outermost
    // commitBatch. Nested calls count. If any set in it fails, the later ones are skipped and the
    // whole batch is rolled back (logged); closing the store inside a batch drops it.
    void beginBatch();
    void commitBatch();

    // Observer for traces: (key, type "bool"|"int"|"string", value as text: true/false, decimal,
    // or the raw string).
    using SetObserver = std::function<void(const std::string& key, const char* type, const std::string& value)>;
    void setObserver(SetObserver o);
};

}  // namespace engine
