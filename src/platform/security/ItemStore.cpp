/*
 * Keeps keychain items in an SQLite database, with the attributes in plain columns that SQL can
 * match and the value sealed by a SecretBox whose key lies in a file next to the database. The
 * ItemStore methods go through withConnection, which locks one mutex for the process, opens or
 * reuses the single Connection and runs the method's body on it. Changes run inside a
 * WriteTransaction, so an early return undoes them. SQLite result codes become OSStatus values in
 * statusOf; failures to open are logged once, later ones each time.
 */
#include "platform/security/ItemStore.h"

#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/SecretBox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <sqlite3.h>

namespace platform::security {

namespace {

// Limits both SQLite's own busy handler and the retry loop in useWriteAheadLog.
constexpr int kBusyTimeoutMs = 20000;
// Must not be 0, the user_version of a new SQLite database, which prepareStore takes as the sign
// to create the schema.
constexpr int kSchemaVersion = 1;
// Sealed into the meta table when a store is created and compared on later openings. Changing this
// text would make existing stores fail with errSecDecode.
constexpr std::string_view kKeyCheck = "quiven keychain key check";

const oslog::Log& log()
{
    static const oslog::Immortal<oslog::Log> instance(oslog::mainBundleIdentifier(), "keychain", "qv_platform_security");
    return *instance;
}

// What was said about the store since it last opened. Every call opens a store that does not
// open anew and would say the same again, dozens of times in a program's run for one damaged
// store: each reason is said once, until the store opens again.
struct Reported {
    std::mutex mutex;
    std::set<std::string> said;
};

Reported& reported()
{
    static oslog::Immortal<Reported> instance;
    return *instance;
}

// The whole text is the key of the set, so the same failure with another path or code is logged as
// well. The lock is released before logging.
void report(const std::string& text)
{
    Reported& r = reported();
    {
        std::lock_guard lock(r.mutex);
        if (!r.said.insert(text).second)
            return;
    }
    log().error(text);
}

void storeOpened()
{
    Reported& r = reported();
    std::lock_guard lock(r.mutex);
    r.said.clear();
}

// The connection has extended result codes switched on, so the primary code must be cut out of the
// low byte: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
OSStatus statusOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return errSecSuccess;
    case SQLITE_CONSTRAINT:
        return errSecDuplicateItem;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_FORMAT:
        return errSecInvalidKeychain;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return errSecInteractionNotAllowed;
    default:
        return errSecIO;
    }
}

using Binding = std::variant<std::string, int64_t, Bytes>;

// Owns one prepared statement. Check prepared() before binding or stepping; to run it again, call
// reset() first, because SQLite refuses to bind to a statement that has been stepped and not
// reset.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        // SQLite keeps its own copy of the SQL, so the caller may pass the c_str() of a temporary
        // string.
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }

    void bind(const std::vector<Binding>& bindings)
    {
        // SQLite numbers parameters from 1, while the result columns read below count from 0.
        int index = 1;
        for (const Binding& b : bindings)
            bindOne(index++, b);
    }
    void bindOne(int index, const Binding& b)
    {
        static const uint8_t empty = 0;
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the bindings may be
        // temporaries, as they are in ItemStore::add.
        if (const auto* s = std::get_if<std::string>(&b))
            sqlite3_bind_text(stmt_, index, s->data(), int(s->size()), SQLITE_TRANSIENT);
        else if (const auto* i = std::get_if<int64_t>(&b))
            sqlite3_bind_int64(stmt_, index, *i);
        else {
            const Bytes& bytes = std::get<Bytes>(b);
            // A null pointer would bind SQL NULL, which never equals an empty tag.
            sqlite3_bind_blob(stmt_, index, bytes.empty() ? &empty : bytes.data(), int(bytes.size()),
                              SQLITE_TRANSIENT);
        }
    }
    int step() { return sqlite3_step(stmt_); }
    void reset() { sqlite3_reset(stmt_); }

    std::string text(int column) const
    {
        // The length comes from SQLite rather than from a terminator, so text with a zero byte
        // inside is kept whole. SQL NULL becomes an empty string.
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    Bytes blob(int column) const
    {
        // SQLite returns a null pointer for a blob of length zero, so an empty blob and SQL NULL
        // both come back as empty Bytes.
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        return p ? Bytes(p, p + sqlite3_column_bytes(stmt_, column)) : Bytes();
    }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// Wall-clock time, as it is stored in the created and modified columns. It can step backwards when
// the system clock is set.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The one connection of the process, used only while connectionMutex is held. A null db means that
// nothing is open; directory and pid tell which folder and process the handle was opened for. The
// box is filled only when prepareStore succeeds.
struct Connection {
    sqlite3* db = nullptr;
    std::string directory;
    pid_t pid = 0;
    std::optional<SecretBox> box;
};

std::mutex& connectionMutex()
{
    static std::mutex m;
    return m;
}

Connection& connection()
{
    static platform::oslog::Immortal<Connection> c;
    return *c;
}

// Call it right after the failing step: sqlite3_errmsg describes the latest call on the
// connection, and another call would replace the text.
OSStatus fail(sqlite3* db, int rc, std::string_view what)
{
    OSStatus status = statusOf(rc);
    log().error(fmt::format("keychain store: {} failed: {} ({})", what,
                            db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc));
    return status;
}

// A failure to open the store, said once until it opens.
OSStatus failOpening(sqlite3* db, int rc, std::string_view what)
{
    report(fmt::format("keychain store: {} failed: {} ({})", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc));
    return statusOf(rc);
}

int exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Switching a new database to WAL takes an exclusive lock, and SQLite answers "busy" at once,
// without waiting in the busy handler, while another program opening the same new database
// holds its shared lock for the same switch: try again until the busy time limit.
int useWriteAheadLog(sqlite3* db)
{
    // The steady clock keeps the limit right even if the system time is changed while waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        int rc = exec(db, "PRAGMA journal_mode = WAL");
        // After the deadline the busy code itself is returned, which the caller turns into
        // errSecInteractionNotAllowed.
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A write transaction that rolls back unless committed.
class WriteTransaction {
public:
    // IMMEDIATE takes the write lock at the start, so what is read inside the transaction cannot
    // be changed by another program before the write that depends on it.
    explicit WriteTransaction(sqlite3* db) : db_(db) { rc_ = exec(db, "BEGIN IMMEDIATE"); }
    ~WriteTransaction()
    {
        // If BEGIN failed there is no transaction to undo, and after commit() the matter is
        // already settled there.
        if (rc_ == SQLITE_OK && !done_)
            exec(db_, "ROLLBACK");
    }
    int began() const { return rc_; }
    int commit()
    {
        // Set before COMMIT so that the destructor does not roll back a second time. A COMMIT that
        // fails can leave the transaction open, hence the ROLLBACK here; the caller still gets the
        // code of the COMMIT.
        done_ = true;
        int rc = exec(db_, "COMMIT");
        if (rc != SQLITE_OK)
            exec(db_, "ROLLBACK");
        return rc;
    }

private:
    sqlite3* db_;
    int rc_;
    bool done_ = false;
};

// The partial indexes define what a duplicate is. Two passwords with the same service, account,
// group and synchronizable flag clash even if their labels differ, while for keys the class, tag
// and label of the key count. The columns are NOT NULL because SQLite treats NULLs in a unique
// index as different from each other, which would let duplicates in; an attribute without a value
// is stored empty.
constexpr const char* kSchema = R"sql(
CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  class TEXT NOT NULL,
  service TEXT NOT NULL,
  account TEXT NOT NULL,
  access_group TEXT NOT NULL,
  label TEXT NOT NULL,
  accessible TEXT NOT NULL,
  synchronizable INTEGER NOT NULL,
  application_tag BLOB NOT NULL,
  application_label BLOB NOT NULL,
  key_class TEXT NOT NULL,
  key_type TEXT NOT NULL,
  key_size INTEGER NOT NULL,
  permanent INTEGER NOT NULL,
  extractable INTEGER NOT NULL,
  value BLOB NOT NULL,
  created INTEGER NOT NULL,
  modified INTEGER NOT NULL);
CREATE UNIQUE INDEX items_password ON items(service, account, access_group, synchronizable)
  WHERE class = 'genp';
CREATE UNIQUE INDEX items_key ON items(key_class, application_tag, application_label, access_group,
  synchronizable) WHERE class = 'keys';
CREATE TABLE meta (name TEXT PRIMARY KEY, value BLOB NOT NULL);
)sql";

// Creates the schema in a new database, or checks that an existing one is ours. The key file is
// created only together with a new database: a store whose key is missing or does not open its
// check value is reported as damaged, never replaced by an empty one.
OSStatus prepareStore(Connection& c, const std::string& keyPath)
{
    // The version check and the creation share one write transaction. When two programs open the
    // same new database, the second waits here and then reads the version that the first has
    // committed.
    WriteTransaction tx(c.db);
    if (tx.began() != SQLITE_OK)
        return failOpening(c.db, tx.began(), "opening");
    int version = -1;
    {
        Statement st(c.db, "PRAGMA user_version");
        if (st.prepared() != SQLITE_OK)
            return failOpening(c.db, st.prepared(), "reading the schema version");
        int rc = st.step();
        if (rc != SQLITE_ROW)
            return failOpening(c.db, rc, "reading the schema version");
        version = int(st.integer(0));
    }
    // Version 0 means a new database or one of another program that never set a version, so the
    // count of schema entries decides between them.
    if (version == 0) {
        Statement count(c.db, "SELECT count(*) FROM sqlite_master");
        if (count.prepared() != SQLITE_OK || count.step() != SQLITE_ROW)
            return failOpening(c.db, SQLITE_CORRUPT, "reading the schema");
        if (count.integer(0) != 0) {
            report("keychain store: the database holds tables that are not a keychain");
            return errSecInvalidKeychain;
        }
        // A key file may already exist beside an empty database, for example when an earlier
        // creation stopped after writing the key: the rollback undoes the tables but not the file.
        // That key is used again. A new one is made only if the file is missing, so a damaged file
        // is not overwritten.
        auto box = SecretBox::load(keyPath);
        if (!box && box.error() == SecretBox::LoadError::missing)
            box = SecretBox::create(keyPath);
        if (!box) {
            report(fmt::format("keychain store: cannot read or create the key file {}", keyPath));
            return box.error() == SecretBox::LoadError::io ? errSecIO : errSecDecode;
        }
        auto check = box->seal({reinterpret_cast<const uint8_t*>(kKeyCheck.data()), kKeyCheck.size()});
        if (!check)
            return errSecInternalComponent;
        int rc = exec(c.db, kSchema);
        if (rc != SQLITE_OK)
            return failOpening(c.db, rc, "creating the schema");
        Statement put(c.db, "INSERT INTO meta(name, value) VALUES ('key_check', ?)");
        put.bind({*check});
        if ((rc = put.step()) != SQLITE_DONE)
            return failOpening(c.db, rc, "writing the key check");
        rc = exec(c.db, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
        if (rc != SQLITE_OK || (rc = tx.commit()) != SQLITE_OK)
            return failOpening(c.db, rc, "creating the schema");
        c.box = *box;
        return errSecSuccess;
    }
    if (version != kSchemaVersion) {
        report(fmt::format("keychain store: unknown schema version {}", version));
        return errSecInvalidKeychain;
    }
    // The items here were sealed with an existing key, so a missing file is an error and no new
    // key is created.
    auto box = SecretBox::load(keyPath);
    if (!box) {
        report(fmt::format("keychain store: the key file {} is {}", keyPath,
                                box.error() == SecretBox::LoadError::missing ? "missing" : "damaged or unreadable"));
        return box.error() == SecretBox::LoadError::io ? errSecIO : errSecDecode;
    }
    Statement get(c.db, "SELECT value FROM meta WHERE name = 'key_check'");
    if (get.prepared() != SQLITE_OK)
        return failOpening(c.db, get.prepared(), "reading the key check");
    int rc = get.step();
    // SQLITE_DONE means that the meta table has no check row, which is a malformed store rather
    // than a failed read.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? errSecInvalidKeychain : failOpening(c.db, rc, "reading the key check");
    // A wrong key shows up here, before an item is read or written with it. Otherwise new items
    // could be sealed with a key that does not fit the old ones.
    auto plain = box->open(get.blob(0));
    if (!plain || std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()) != kKeyCheck) {
        report(fmt::format("keychain store: the key file {} does not belong to this keychain", keyPath));
        return errSecDecode;
    }
    // Nothing was written on this path, so the transaction is left to roll back.
    c.box = *box;
    return errSecSuccess;
}

void closeConnection(Connection& c, bool inherited)
{
    // A connection inherited through fork belongs to the parent: it is abandoned, not closed.
    if (c.db && !inherited)
        sqlite3_close_v2(c.db);
    // With db null, the next openConnection starts afresh, whatever directory and pid still say.
    c.db = nullptr;
    c.box.reset();
}

OSStatus openConnection(Connection& c)
{
    std::string dir = keychainDirectory();
    // The handle is reused only for the same folder in the same process. After a fork, a child
    // with pid 101 finds pid 100 recorded, drops the handle without closing it and opens its own.
    // On the very first call pid is 0, which also counts as inherited, but db is null and there is
    // nothing to drop.
    if (c.db && c.directory == dir && c.pid == ::getpid())
        return errSecSuccess;
    closeConnection(c, c.pid != ::getpid());
    if (dir.empty()) {
        report("keychain store: no folder for the keychain (HOME is not set)");
        return errSecIO;
    }
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        // Parent folders get the default permissions; only the last folder is made with 0700. An
        // error here is not checked, because mkdir then fails too and is reported.
        std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
        // EEXIST is accepted because another program may have created the folder since the check
        // above.
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            report(fmt::format("keychain store: cannot create {}", dir));
            return errSecIO;
        }
    }
    std::string dbPath = dir + "/keychain.db";
    // Creates the file with mode 0600 before SQLite sees it and refuses a symbolic link in the
    // last part of the path. The descriptor must be closed before SQLite opens the file: closing
    // any descriptor of a file drops the POSIX locks that the process holds on it.
    int fd = ::open(dbPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        report(fmt::format("keychain store: cannot open {}", dbPath));
        return errSecIO;
    }
    ::close(fd);
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so connectionMutex must be held
    // around its use.
    int rc = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The error text is read from
        // it first, then it is closed.
        OSStatus status = failOpening(db, rc, "opening the database");
        sqlite3_close_v2(db);
        return status;
    }
    // Set before the first statement, so that the switch to WAL and the BEGIN IMMEDIATE in
    // prepareStore can wait for other programs.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    rc = useWriteAheadLog(db);
    if (rc != SQLITE_OK) {
        OSStatus status = failOpening(db, rc, "opening the database");
        sqlite3_close_v2(db);
        return status;
    }
    // prepareStore works on c.db, so the fields are filled before it has succeeded. If it fails,
    // closeConnection empties them again and the next call retries from the start.
    c.db = db;
    c.directory = dir;
    c.pid = ::getpid();
    OSStatus status = prepareStore(c, dir + "/keychain.key");
    if (status != errSecSuccess)
        closeConnection(c, false);
    else
        storeOpened();
    return status;
}

// WHERE clause of a query over fixed column names; every value is a bound parameter.
struct Where {
    // The first placeholder is already here, so the item class must be the first binding; whereOf
    // pushes it before anything else.
    std::string sql = "class = ?";
    std::vector<Binding> bindings;

    // The column name goes into the SQL as it is and must be a literal from this code. Clause and
    // binding are added together, which keeps placeholders and values in step.
    void add(const char* column, Binding value)
    {
        sql += fmt::format(" AND {} = ?", column);
        bindings.push_back(std::move(value));
    }
};

// A field that is not set adds no condition. A password search with only the service "mail" gives
// "class = ? AND service = ? AND synchronizable = ?", bound to the class, "mail" and 0.
Where whereOf(const ItemQuery& q)
{
    Where w;
    w.bindings.push_back(q.itemClass);
    if (q.service)
        w.add("service", *q.service);
    if (q.account)
        w.add("account", *q.account);
    if (q.accessGroup)
        w.add("access_group", *q.accessGroup);
    if (q.label)
        w.add("label", *q.label);
    if (q.accessible)
        w.add("accessible", *q.accessible);
    if (q.keyClass)
        w.add("key_class", *q.keyClass);
    if (q.keyType)
        w.add("key_type", *q.keyType);
    if (q.applicationTag)
        w.add("application_tag", *q.applicationTag);
    if (q.keySize)
        w.add("key_size", *q.keySize);
    if (q.applicationLabel)
        w.add("application_label", *q.applicationLabel);
    if (q.permanent)
        w.add("permanent", int64_t(*q.permanent));
    if (q.extractable)
        w.add("extractable", int64_t(*q.extractable));
    // An unset flag means items that are not synchronizable; SyncMatch::any adds no condition and
    // so finds both kinds.
    if (q.sync == SyncMatch::yes)
        w.add("synchronizable", int64_t(1));
    else if (q.sync == SyncMatch::no || q.sync == SyncMatch::unset)
        w.add("synchronizable", int64_t(0));
    return w;
}

// rowOf reads these columns by position, 0 for id up to 15 for value, so a change in the order
// here must be made there too.
constexpr const char* kColumns =
    "id, class, service, account, access_group, label, accessible, synchronizable, application_tag, "
    "application_label, key_class, key_type, key_size, permanent, extractable, value";

StoredItem rowOf(const Statement& st)
{
    StoredItem item;
    item.id = st.integer(0);
    item.itemClass = st.text(1);
    item.service = st.text(2);
    item.account = st.text(3);
    item.accessGroup = st.text(4);
    item.label = st.text(5);
    item.accessible = st.text(6);
    item.synchronizable = st.integer(7) != 0;
    item.applicationTag = st.blob(8);
    item.applicationLabel = st.blob(9);
    item.keyClass = st.text(10);
    item.keyType = st.text(11);
    item.keySize = st.integer(12);
    item.permanent = st.integer(13) != 0;
    item.extractable = st.integer(14) != 0;
    item.value = st.blob(15);
    return item;
}

// Appends to found and judges the result by whether found is empty, so the caller must pass an
// empty vector. On an error it may already hold some items.
OSStatus selectItems(Connection& c, const ItemQuery& query, bool withValues, std::vector<StoredItem>& found)
{
    Where w = whereOf(query);
    // Without matchAll the match with the lowest id is returned, which makes the choice
    // repeatable.
    std::string sql = fmt::format("SELECT {} FROM items WHERE {} ORDER BY id{}", kColumns, w.sql,
                                  query.matchAll ? "" : " LIMIT 1");
    Statement st(c.db, sql.c_str());
    if (st.prepared() != SQLITE_OK)
        return fail(c.db, st.prepared(), "searching");
    st.bind(w.bindings);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        StoredItem item = rowOf(st);
        if (withValues) {
            // One value that does not open ends the whole search with errSecDecode, even if other
            // matches could be read.
            auto plain = c.box->open(item.value);
            if (!plain) {
                log().error(fmt::format("keychain store: item {} does not open with the key file", item.id));
                return errSecDecode;
            }
            item.value = std::move(*plain);
        } else {
            // The sealed bytes are dropped so that a caller cannot take them for the value.
            item.value.clear();
        }
        found.push_back(std::move(item));
    }
    if (rc != SQLITE_DONE)
        return fail(c.db, rc, "searching");
    return found.empty() ? errSecItemNotFound : errSecSuccess;
}

template <class Body>
OSStatus withConnection(Body body)
{
    // The lock is held until the body returns. The mutex is not recursive, so a body must not call
    // an ItemStore method or closeKeychainConnection.
    std::lock_guard lock(connectionMutex());
    Connection& c = connection();
    if (OSStatus status = openConnection(c); status != errSecSuccess)
        return status;
    return body(c);
}

}  // namespace

void closeKeychainConnection()
{
    // Waits for a call in progress to finish. The next call to the store opens the database again.
    std::lock_guard lock(connectionMutex());
    Connection& c = connection();
    closeConnection(c, c.pid != ::getpid());
}

// Adds all the items or none. The ids are written into items along the way and count only if the
// result is errSecSuccess.
OSStatus ItemStore::add(std::vector<StoredItem>& items)
{
    return withConnection([&](Connection& c) -> OSStatus {
        WriteTransaction tx(c.db);
        if (tx.began() != SQLITE_OK)
            return fail(c.db, tx.began(), "adding");
        Statement st(c.db,
                     "INSERT INTO items(class, service, account, access_group, label, accessible, "
                     "synchronizable, application_tag, application_label, key_class, key_type, key_size, "
                     "permanent, extractable, value, created, modified) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (st.prepared() != SQLITE_OK)
            return fail(c.db, st.prepared(), "adding");
        int64_t now = nowMs();
        for (StoredItem& item : items) {
            auto sealed = c.box->seal(item.value);
            if (!sealed)
                return errSecInternalComponent;
            // The order follows the column list above; the time appears twice, for created and
            // modified.
            st.bind({item.itemClass, item.service, item.account, item.accessGroup, item.label, item.accessible,
                     int64_t(item.synchronizable), item.applicationTag, item.applicationLabel, item.keyClass,
                     item.keyType, item.keySize, int64_t(item.permanent), int64_t(item.extractable), *sealed, now,
                     now});
            int rc = st.step();
            // A duplicate is an ordinary answer to the caller, so it is returned without a log
            // entry. Items inserted earlier in the loop are rolled back.
            if ((rc & 0xff) == SQLITE_CONSTRAINT)
                return errSecDuplicateItem;
            if (rc != SQLITE_DONE)
                return fail(c.db, rc, "adding");
            item.id = sqlite3_last_insert_rowid(c.db);
            st.reset();
        }
        if (int rc = tx.commit(); rc != SQLITE_OK)
            return fail(c.db, rc, "adding");
        return errSecSuccess;
    });
}

OSStatus ItemStore::find(const ItemQuery& query, bool withValues, std::vector<StoredItem>& found)
{
    // Without values nothing is decrypted, so the attributes can be listed even if an item's value
    // does not open.
    return withConnection([&](Connection& c) { return selectItems(c, query, withValues, found); });
}

OSStatus ItemStore::update(const ItemQuery& query, const ItemQuery& changes)
{
    return withConnection([&](Connection& c) -> OSStatus {
        // Sealed once, before the transaction, so the write lock is not held meanwhile. The same
        // sealed bytes go into each item that matches.
        std::optional<Bytes> sealed;
        if (changes.valueData && !(sealed = c.box->seal(*changes.valueData)))
            return errSecInternalComponent;
        WriteTransaction tx(c.db);
        if (tx.began() != SQLITE_OK)
            return fail(c.db, tx.began(), "updating");
        // An update applies to every match, whatever limit the query carries.
        ItemQuery all = query;
        all.matchAll = true;
        std::vector<StoredItem> found;
        if (OSStatus status = selectItems(c, all, false, found); status != errSecSuccess)
            return status;
        // Starting with modified keeps the SET list from being empty. Changing account and label
        // gives "modified = ?, account = ?, label = ?" with three bindings, so the id in the WHERE
        // clause is parameter 4.
        std::string set = "modified = ?";
        std::vector<Binding> bindings{nowMs()};
        auto assign = [&](const char* column, Binding value) {
            set += fmt::format(", {} = ?", column);
            bindings.push_back(std::move(value));
        };
        if (changes.account)
            assign("account", *changes.account);
        if (changes.service)
            assign("service", *changes.service);
        if (changes.label)
            assign("label", *changes.label);
        if (changes.accessible)
            assign("accessible", *changes.accessible);
        if (changes.accessGroup)
            assign("access_group", *changes.accessGroup);
        if (changes.sync == SyncMatch::yes || changes.sync == SyncMatch::no)
            assign("synchronizable", int64_t(changes.sync == SyncMatch::yes));
        if (sealed)
            assign("value", *sealed);
        Statement st(c.db, fmt::format("UPDATE items SET {} WHERE id = ?", set).c_str());
        if (st.prepared() != SQLITE_OK)
            return fail(c.db, st.prepared(), "updating");
        for (const StoredItem& item : found) {
            st.bind(bindings);
            st.bindOne(int(bindings.size()) + 1, item.id);
            int rc = st.step();
            // A change can make two matches equal: giving one account to two passwords of the same
            // service, group and flag fails at the second, and the rollback restores the first.
            if ((rc & 0xff) == SQLITE_CONSTRAINT)
                return errSecDuplicateItem;
            if (rc != SQLITE_DONE)
                return fail(c.db, rc, "updating");
            st.reset();
        }
        if (int rc = tx.commit(); rc != SQLITE_OK)
            return fail(c.db, rc, "updating");
        return errSecSuccess;
    });
}

OSStatus ItemStore::remove(const ItemQuery& query)
{
    return withConnection([&](Connection& c) -> OSStatus {
        WriteTransaction tx(c.db);
        if (tx.began() != SQLITE_OK)
            return fail(c.db, tx.began(), "deleting");
        // Deletes every match; matchAll plays no part here.
        Where w = whereOf(query);
        Statement st(c.db, fmt::format("DELETE FROM items WHERE {}", w.sql).c_str());
        if (st.prepared() != SQLITE_OK)
            return fail(c.db, st.prepared(), "deleting");
        st.bind(w.bindings);
        int rc = st.step();
        if (rc != SQLITE_DONE)
            return fail(c.db, rc, "deleting");
        // A DELETE that matches nothing still ends with SQLITE_DONE, so the row count is what
        // tells that no item was found.
        if (sqlite3_changes(c.db) == 0)
            return errSecItemNotFound;
        if ((rc = tx.commit()) != SQLITE_OK)
            return fail(c.db, rc, "deleting");
        return errSecSuccess;
    });
}

}  // namespace platform::security
