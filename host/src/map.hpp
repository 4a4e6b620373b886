// Maps: keys kept in sorted order, each with a typed list of elements, and
// an error state.  Used for arguments, results and frame properties.
#pragma once

#include "types.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace framehost {

enum class PropType { Unset = 0, Int = 1, Float = 2, Data = 3, Function = 4, VideoNode = 5, AudioNode = 6, VideoFrame = 7, AudioFrame = 8 };

// Getter error bits (the same values in both APIs; kError only in API 4).
enum MapError { kSuccess = 0, kUnset = 1, kType = 2, kIndex = 4, kMapError = 3 };
constexpr int kHintUnknown = -1, kHintBinary = 0, kHintUtf8 = 1;

struct DataItem {
    std::string bytes; // always followed by a terminating zero (std::string)
    int hint = kHintUnknown;
};

void node_add_ref(Node *n);
void node_release(Node *n);
struct NodeHandle {
    Node *p = nullptr;
    NodeHandle() = default;
    explicit NodeHandle(Node *n, bool adopt) : p(n) { if (!adopt && p) node_add_ref(p); }
    NodeHandle(const NodeHandle &o) : p(o.p) { if (p) node_add_ref(p); }
    NodeHandle(NodeHandle &&o) noexcept : p(std::exchange(o.p, nullptr)) {}
    NodeHandle &operator=(NodeHandle o) noexcept { std::swap(p, o.p); return *this; }
    ~NodeHandle() { if (p) node_release(p); }
};

using Values = std::variant<std::vector<int64_t>, std::vector<double>, std::vector<DataItem>, std::vector<NodeHandle>,
                            std::vector<Ref<Frame>>, std::vector<Ref<Function>>>;

struct Entry {
    PropType type = PropType::Unset;
    Values values;
    int size() const;
};

bool valid_key(std::string_view key);

class Map {
public:
    int num_keys() const { return int(items_.size()); }
    const char *key(int index) const;
    const Entry *find(std::string_view key) const;
    Entry *find(std::string_view key);
    int num_elements(std::string_view key) const; // -1 when absent
    PropType type(std::string_view key) const;
    bool erase(std::string_view key);
    void clear() { items_.clear(); error_.reset(); }
    // Replaces dst's keys of the same names; an error state is carried over.
    void copy_into(Map &dst) const;

    void set_error(std::string message);
    const char *error() const { return error_ ? error_->c_str() : nullptr; }

    // Getters: err receives a MapError value; the result is a default value on error.
    int64_t get_int(std::string_view key, int index, int &err) const;
    double get_float(std::string_view key, int index, int &err) const;
    const DataItem *get_data(std::string_view key, int index, int &err) const;
    Node *get_node(std::string_view key, int index, int &err) const;     // new reference
    Frame *get_frame(std::string_view key, int index, int &err) const;   // new reference
    Function *get_function(std::string_view key, int index, int &err) const; // new reference
    const int64_t *get_int_array(std::string_view key, int &err) const;
    const double *get_float_array(std::string_view key, int &err) const;

    // Setters return false (and change nothing) for an invalid key or a type
    // clash on append.  append: 0 replace, 1 append.
    bool set_int(std::string_view key, int64_t v, bool append);
    bool set_float(std::string_view key, double v, bool append);
    bool set_data(std::string_view key, std::string_view bytes, int hint, bool append);
    bool set_node(std::string_view key, NodeHandle n, bool append);
    bool set_frame(std::string_view key, Ref<Frame> f, bool append);
    bool set_function(std::string_view key, Ref<Function> f, bool append);
    bool set_int_array(std::string_view key, const int64_t *v, int size);
    bool set_float_array(std::string_view key, const double *v, int size);
    // Creates key with no elements; false when it exists or is invalid.
    bool set_empty(std::string_view key, PropType type);
    // Creates key with no elements unless it exists with the same type (API-3 touch).
    bool touch(std::string_view key, PropType type);

private:
    template <typename T> bool put(std::string_view key, PropType type, T value, bool append);
    template <typename T> const T *element(std::string_view key, PropType type, int index, int &err) const;
    Entry &slot(std::string_view key);
    std::vector<std::pair<std::string, Entry>> items_;
    std::optional<std::string> error_;
};

} // namespace framehost
