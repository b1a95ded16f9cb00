/*
 * Turns a dictionary of keychain attributes into an ItemQuery, or into errSecParam at the first
 * entry that does not fit. A table maps a key to a setter, and the setter checks the value's type,
 * checks where needed that the key suits the QueryUse, and fills its field. parseItemQuery runs
 * the setters over the dictionary, then makes the checks that need several fields at once. The
 * order of the entries therefore does not matter to a valid dictionary.
 */
#include "platform/security/ItemQuery.h"

#include "platform/oslog/Immortal.h"

#include <cstring>
#include <functional>
#include <unordered_map>

namespace platform::security {

namespace {

using Setter = std::function<bool(ItemQuery&, const Value&, QueryUse)>;

// A value of another type leaves the field as it was. An empty string still counts as given, so a
// search for it matches an empty column rather than ignoring the column.
bool setText(std::optional<std::string>& field, const Value& value)
{
    const std::string* text = value.asString();
    if (!text)
        return false;
    field = *text;
    return true;
}

bool setFlag(std::optional<bool>& field, const Value& value)
{
    const bool* flag = value.asBool();
    if (!flag)
        return false;
    field = *flag;
    return true;
}

// The field is a plain bool, so an explicit false reads the same as a missing key.
bool setReturn(bool& field, const Value& value, QueryUse use)
{
    const bool* flag = value.asBool();
    if (!flag || use == QueryUse::change)
        return false;
    field = *flag;
    return true;
}

// Keys allowed in the attributes of an update; every other key belongs to queries only.
bool changeable(const std::string& key)
{
    for (const char* k : {kSecValueData, kSecAttrAccount, kSecAttrService, kSecAttrLabel,
                          kSecAttrAccessible, kSecAttrAccessGroup, kSecAttrSynchronizable})
        if (key == k)
            return true;
    return false;
}

const std::unordered_map<std::string, Setter>& setters()
{
    // Built on the first call and shared afterwards. An entry may accept a key and store nothing:
    // kSecUseDataProtectionKeychain must be a boolean, but true and false lead to the same query.
    static const platform::oslog::Immortal<std::unordered_map<std::string, Setter>> table(std::unordered_map<std::string, Setter>{
        {kSecClass,
         [](ItemQuery& q, const Value& v, QueryUse) {
             const std::string* c = v.asString();
             if (!c || (*c != kSecClassGenericPassword && *c != kSecClassKey))
                 return false;
             q.itemClass = *c;
             return true;
         }},
        {kSecAttrService, [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.service, v); }},
        {kSecAttrAccount, [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.account, v); }},
        {kSecAttrAccessGroup,
         [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.accessGroup, v); }},
        {kSecAttrLabel, [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.label, v); }},
        {kSecAttrAccessible,
         [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.accessible, v); }},
        {kSecAttrKeyClass,
         [](ItemQuery& q, const Value& v, QueryUse) {
             const std::string* c = v.asString();
             if (!c || (*c != kSecAttrKeyClassPublic && *c != kSecAttrKeyClassPrivate))
                 return false;
             q.keyClass = *c;
             return true;
         }},
        {kSecAttrKeyType, [](ItemQuery& q, const Value& v, QueryUse) { return setText(q.keyType, v); }},
        {kSecAttrApplicationTag,
         [](ItemQuery& q, const Value& v, QueryUse) {
             // The tag may come as bytes or as text, and text is taken byte for byte: "ab" gives
             // 0x61 0x62, so both forms find the same row.
             if (const Bytes* b = v.asBytes())
                 q.applicationTag = *b;
             else if (const std::string* s = v.asString())
                 q.applicationTag = Bytes(s->begin(), s->end());
             else
                 return false;
             return true;
         }},
        {kSecAttrKeySizeInBits,
         [](ItemQuery& q, const Value& v, QueryUse) {
             const int64_t* i = v.asInt();
             if (!i)
                 return false;
             q.keySize = *i;
             return true;
         }},
        {kSecAttrIsPermanent, [](ItemQuery& q, const Value& v, QueryUse) { return setFlag(q.permanent, v); }},
        {kSecAttrIsExtractable,
         [](ItemQuery& q, const Value& v, QueryUse) { return setFlag(q.extractable, v); }},
        {kSecAttrSynchronizable,
         [](ItemQuery& q, const Value& v, QueryUse use) {
             // A boolean names one state and suits any use. The "any" string is refused for a
             // change, because an update needs a definite value to write.
             if (const bool* b = v.asBool()) {
                 q.sync = *b ? SyncMatch::yes : SyncMatch::no;
                 return true;
             }
             const std::string* s = v.asString();
             if (!s || *s != kSecAttrSynchronizableAny || use == QueryUse::change)
                 return false;
             q.sync = SyncMatch::any;
             return true;
         }},
        {kSecUseDataProtectionKeychain,
         [](ItemQuery&, const Value& v, QueryUse use) { return v.asBool() && use != QueryUse::change; }},
        {kSecMatchLimit,
         [](ItemQuery& q, const Value& v, QueryUse use) {
             // A limit has meaning only in a search. kSecMatchLimitOne is accepted without storing
             // anything, since matchAll is already false.
             const std::string* s = v.asString();
             if (!s || use != QueryUse::search)
                 return false;
             if (*s == kSecMatchLimitAll)
                 q.matchAll = true;
             else if (*s != kSecMatchLimitOne)
                 return false;
             return true;
         }},
        {kSecReturnData, [](ItemQuery& q, const Value& v, QueryUse use) { return setReturn(q.returnData, v, use); }},
        {kSecReturnAttributes,
         [](ItemQuery& q, const Value& v, QueryUse use) { return setReturn(q.returnAttributes, v, use); }},
        {kSecReturnRef, [](ItemQuery& q, const Value& v, QueryUse use) { return setReturn(q.returnRef, v, use); }},
        {kSecValueData,
         [](ItemQuery& q, const Value& v, QueryUse use) {
             // A search by value is refused. The store keeps values sealed, so its WHERE clause
             // has no condition on them.
             const Bytes* b = v.asBytes();
             if (!b || use == QueryUse::search)
                 return false;
             q.valueData = *b;
             return true;
         }},
        {kSecValueRef,
         [](ItemQuery& q, const Value& v, QueryUse use) {
             // The field is set before the use is checked. That does no harm, because
             // parseItemQuery drops the whole query when a setter fails.
             q.valueRef = v.asKey();
             return q.valueRef && use != QueryUse::change;
         }},
    });
    return *table;
}

}  // namespace

std::expected<ItemQuery, OSStatus> parseItemQuery(const Dictionary& dictionary, QueryUse use)
{
    ItemQuery query;
    for (const auto& [key, value] : dictionary) {
        // For an update, changeable is asked before the setter runs, so a key such as kSecClass
        // never reaches its setter there.
        auto it = setters().find(key);
        if (it == setters().end() || (use == QueryUse::change && !changeable(key)))
            return std::unexpected(errSecParam);
        if (!it->second(query, value, use))
            return std::unexpected(errSecParam);
    }
    // An update's attributes cannot carry a class, so its absence is an error only for a search or
    // an add.
    if (use != QueryUse::change && query.itemClass.empty())
        return std::unexpected(errSecParam);
    if (use == QueryUse::add) {
        bool isKey = query.itemClass == kSecClassKey;
        // A key must come as a reference. A password needs its data and must have no reference: a
        // generic password given both kSecValueData and kSecValueRef fails with errSecParam.
        if (isKey ? !query.valueRef : (!query.valueData || query.valueRef))
            return std::unexpected(errSecParam);
    }
    return query;
}

}  // namespace platform::security
