/*
 * Parses JSON text into a `Value` tree by feeding nlohmann's SAX events to a `Builder`. Scalars go
 * straight to `add`. An object or array pushes a frame in `open`, and `close` turns that frame
 * into a `Value` and adds it to its parent, or makes it the root. A key waits in `pending_key_`
 * until the next value or container takes it. The first failure is kept as the message and stops
 * the parse by returning false, so `result` gives either that message or the root.
 */
#include "common/strict_json.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brondal::strict_json {

namespace {

// Builds the tree from nlohmann's events without recursion; `open_` holds the arrays and objects that
// are not closed yet.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit Builder(Repeats repeats) : repeats_(repeats) {}

    bool null() override { return add(Value()); }
    bool boolean(bool value) override { return add(Value::boolean(value)); }
    bool number_integer(number_integer_t value) override {
        // nlohmann reports "-0" here too; it is the whole number 0.
        return add(value < 0 ? Value::integer(value)
                             : Value::unsigned_integer(static_cast<std::uint64_t>(value)));
    }
    bool number_unsigned(number_unsigned_t value) override { return add(Value::unsigned_integer(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Value::floating(value)); }
    bool string(string_t& value) override { return add(Value::string(std::move(value))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& value) override {
        auto& frame = open_.back();
        // The key set belongs to the innermost frame, so only a repeat within one object fails.
        // Under `Keep` the set stays empty.
        if (repeats_ == Repeats::Refuse && !frame.keys.insert(value).second) {
            return fail("duplicate key `" + value + "`");
        }
        // Moving the key out leaves `pending_key_` empty until the next key event sets it again.
        pending_key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        std::string_view message = error.what();
        // nlohmann prefixes "[json.exception.parse_error.101] ", which says nothing to a reader.
        if (const auto end = message.find("] ");
            message.starts_with("[json.exception.") && end != message.npos) {
            message.remove_prefix(end + 2);
        }
        return fail(std::string(message));
    }

    // Callable only on an rvalue because it moves the root out. If any handler failed, the message
    // wins even if a root was built.
    Expected<Value, std::string> result() && {
        if (error_) return Unexpected(std::move(*error_));
        return std::move(root_);
    }

  private:
    struct Frame {
        bool is_object;
        std::string key;  // the key under which the finished value goes into its parent object
        Value::Array items;
        Value::Object members;
        std::set<std::string> keys;
    };

    // With no container open, the value is the whole document. Otherwise it joins the innermost
    // frame, and inside an object it takes the key that is waiting.
    bool add(Value value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        auto& parent = open_.back();
        if (parent.is_object) {
            parent.members.push_back({std::move(pending_key_), std::move(value)});
        } else {
            parent.items.push_back(std::move(value));
        }
        return true;
    }

    bool open(bool is_object) {
        // Counts open containers, so 256 nested arrays pass and the 257th opening fails, as the
        // tests check.
        if (open_.size() >= MAX_DEPTH)
            return fail("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
        // The frame keeps the container's own key, because keys read inside the container will
        // overwrite `pending_key_`.
        open_.push_back({is_object, std::move(pending_key_), {}, {}, {}});
        return true;
    }

    bool close() {
        auto frame = std::move(open_.back());
        open_.pop_back();
        // Restores the key under which this container was named, so `add` files it under that key
        // in its parent.
        pending_key_ = std::move(frame.key);
        return add(frame.is_object ? Value::object(std::move(frame.members))
                                   : Value::array(std::move(frame.items)));
    }

    // Returning false makes nlohmann stop. Only the first message is kept, so a later event cannot
    // replace the real cause.
    bool fail(std::string message) {
        if (!error_) error_ = std::move(message);
        return false;
    }

    Repeats repeats_;
    Value root_;
    std::vector<Frame> open_;
    std::string pending_key_;
    std::optional<std::string> error_;
};

}  // namespace

Expected<Value, std::string> parse(std::string_view text, Repeats repeats) {
    Builder builder(repeats);
    // The return value is not needed: nlohmann reports syntax errors through `parse_error`, and
    // the builder records its own refusals, so `result` reflects every failure.
    nlohmann::json::sax_parse(text, &builder);
    return std::move(builder).result();
}

}  // namespace brondal::strict_json
