#pragma once

#include "core/runtime/EventLoop.h"
#include "core/runtime/Property.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlune {

using Bytes = std::vector<std::uint8_t>;

// The user's defaults store: typed values under string keys, every write visible to later reads
// at once and durable before it returns.
//
// Values are kept as JSON. Binary data, which JSON has no type for, is kept as an object with the
// single member "$base64" (see encodeData/decodeData) so the stored file stays plain text.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The raw stored value, absent when the key is missing.
    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::json value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Every key and value, for display.
    virtual nlohmann::json snapshot() const = 0;

    // Changes one key from what is stored at this moment: `change` gets the stored value (absent
    // when missing) and returns the new one (absent: remove the key). Other writers, in this
    // process or another, cannot slip a write in between. Nothing is written when the value stays
    // the same. Returns the value now stored (as far as this process knows) and whether it is
    // saved: false when the write failed and the change lives only in memory.
    struct UpdateResult {
        std::optional<nlohmann::json> value;
        bool saved = true;
    };
    using Change = std::function<std::optional<nlohmann::json>(const std::optional<nlohmann::json>& stored)>;
    virtual UpdateResult update(std::string_view key, const Change& change);

    // Says that the value stored under `key` cannot be used as it is (`problem` says why) and that
    // the caller goes on without it: logged as a warning, and a store kept in a file keeps the
    // file as it is now beside it before the next write replaces it.
    virtual void setAside(std::string_view key, const std::string& problem);

    // Calls `changed` on the loop whenever another process changed the stored values, until the
    // subscription is dropped. Stores no other process can change never call it.
    virtual Subscription watchChanges(EventLoop& loop, std::function<void()> changed);

    // Typed reads: absent when the key is missing or holds another type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;
    bool boolean(std::string_view key) const;            // false when missing or not a boolean/number
    std::optional<std::int64_t> integer(std::string_view key) const;  // numbers (fractions truncated)
    // A stored value read as integer() reads it: fractions truncated, clamped to 64 bits.
    static std::optional<std::int64_t> integerValue(const nlohmann::json& stored);
    std::optional<double> real(std::string_view key) const;          // any number
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;  // every element a string
    std::optional<std::map<std::string, nlohmann::json>> dictionary(std::string_view key) const;

    // Typed writes.
    void setString(std::string_view key, const std::string& value);
    void setData(std::string_view key, const Bytes& value);
    void setBoolean(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    void setReal(std::string_view key, double value);
    void setStringArray(std::string_view key, const std::vector<std::string>& value);
    void setDictionary(std::string_view key, const std::map<std::string, nlohmann::json>& value);

    static nlohmann::json encodeData(const Bytes& data);
    static std::optional<Bytes> decodeData(const nlohmann::json& value);
};

}  // namespace parlune
