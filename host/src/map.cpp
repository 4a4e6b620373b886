/*
 * Stores typed lists of values under names in one vector sorted by key, so lookups are binary
 * searches and key indexes follow the sort order. Typed getters go through element, which settles
 * the error code; single-value setters go through put, which checks the key and the type.
 * Throughout, an entry's type tag and the vector its variant holds must agree, since put reads the
 * variant by the tag alone. Setting an error empties the map, and element then reports that error
 * before anything else.
 */
#include "map.hpp"

#include "frame.hpp"
#include "function.hpp"

#include <algorithm>

namespace framehost {

namespace {
// The vector kind must match what put and element ask for under the same type: audio and video
// nodes share one, as do audio and video frames.
Values empty_values(PropType t) {
    switch (t) {
    case PropType::Int: return std::vector<int64_t>();
    case PropType::Float: return std::vector<double>();
    case PropType::Data: return std::vector<DataItem>();
    case PropType::VideoNode:
    case PropType::AudioNode: return std::vector<NodeHandle>();
    case PropType::VideoFrame:
    case PropType::AudioFrame: return std::vector<Ref<Frame>>();
    case PropType::Function: return std::vector<Ref<Function>>();
    default: return std::vector<int64_t>();
    }
}
} // namespace

int Entry::size() const {
    return std::visit([](const auto &v) { return int(v.size()); }, values);
}

// ASCII letters, digits and underscore, not starting with a digit: "_Matrix1" passes, "1st" and
// "a-b" do not. The ranges are spelled out so that the locale has no say.
bool valid_key(std::string_view key) {
    if (key.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(key[0])) return false;
    return std::all_of(key.begin() + 1, key.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// The pointer belongs to the map and holds only until its keys change. An index out of range gives
// null.
const char *Map::key(int index) const {
    if (index < 0 || index >= num_keys()) return nullptr;
    return items_[size_t(index)].first.c_str();
}

const Entry *Map::find(std::string_view key) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), key, [](const auto &a, std::string_view k) { return a.first < k; });
    return it != items_.end() && it->first == key ? &it->second : nullptr;
}

Entry *Map::find(std::string_view key) { return const_cast<Entry *>(std::as_const(*this).find(key)); }

// Finds the entry or inserts an empty one where lower_bound points, which keeps the order: "b"
// goes between "a" and "c". An insertion moves later entries, so references to entries taken
// earlier must not be used afterwards. Callers check the key first and set the type and values
// themselves.
Entry &Map::slot(std::string_view key) {
    auto it = std::lower_bound(items_.begin(), items_.end(), key, [](const auto &a, std::string_view k) { return a.first < k; });
    if (it != items_.end() && it->first == key) return it->second;
    return items_.insert(it, {std::string(key), Entry{}})->second;
}

int Map::num_elements(std::string_view key) const {
    const Entry *e = find(key);
    return e ? e->size() : -1;
}

PropType Map::type(std::string_view key) const {
    const Entry *e = find(key);
    return e ? e->type : PropType::Unset;
}

bool Map::erase(std::string_view key) {
    auto it = std::lower_bound(items_.begin(), items_.end(), key, [](const auto &a, std::string_view k) { return a.first < k; });
    if (it == items_.end() || it->first != key) return false;
    items_.erase(it);
    return true;
}

void Map::copy_into(Map &dst) const {
    if (&dst == this) return;
    for (const auto &[k, e] : items_) dst.slot(k) = e;
    // set_error clears dst, so with an error the keys just copied, and those dst had before, are
    // gone.
    if (error_) dst.set_error(*error_);
}

void Map::set_error(std::string message) {
    items_.clear();
    error_ = std::move(message);
}

// Checks in a fixed order: map error, missing key, wrong type, index out of range. The returned
// pointer leads into the entry's own vector, so it lasts only until that entry changes.
template <typename T>
const T *Map::element(std::string_view key, PropType type, int index, int &err) const {
    err = kSuccess;
    if (error_) { err = kMapError; return nullptr; }
    const Entry *e = find(key);
    if (!e) { err = kUnset; return nullptr; }
    const auto *v = std::get_if<std::vector<T>>(&e->values);
    // The vector kind alone does not tell audio from video, so the tag is compared too. A request
    // for a video node or frame also accepts an audio one; other types must match exactly.
    if (!v || (e->type != type && !(type == PropType::VideoNode && e->type == PropType::AudioNode) &&
               !(type == PropType::VideoFrame && e->type == PropType::AudioFrame))) {
        err = kType;
        return nullptr;
    }
    if (index < 0 || size_t(index) >= v->size()) { err = kIndex; return nullptr; }
    return &(*v)[size_t(index)];
}

int64_t Map::get_int(std::string_view key, int index, int &err) const {
    const int64_t *v = element<int64_t>(key, PropType::Int, index, err);
    return v ? *v : 0;
}

double Map::get_float(std::string_view key, int index, int &err) const {
    const double *v = element<double>(key, PropType::Float, index, err);
    return v ? *v : 0.0;
}

const DataItem *Map::get_data(std::string_view key, int index, int &err) const {
    return element<DataItem>(key, PropType::Data, index, err);
}

Node *Map::get_node(std::string_view key, int index, int &err) const {
    const NodeHandle *v = element<NodeHandle>(key, PropType::VideoNode, index, err);
    if (!v) return nullptr;
    // The map keeps its own reference, so the caller gets an added one and must release it.
    node_add_ref(v->p);
    return v->p;
}

Frame *Map::get_frame(std::string_view key, int index, int &err) const {
    const Ref<Frame> *v = element<Ref<Frame>>(key, PropType::VideoFrame, index, err);
    if (!v) return nullptr;
    // The temporary copy takes a reference and release_ownership passes it to the caller, leaving
    // the map's own in place.
    return Ref<Frame>(*v).release_ownership();
}

Function *Map::get_function(std::string_view key, int index, int &err) const {
    const Ref<Function> *v = element<Ref<Function>>(key, PropType::Function, index, err);
    if (!v) return nullptr;
    return Ref<Function>(*v).release_ownership();
}

const int64_t *Map::get_int_array(std::string_view key, int &err) const {
    int n = num_elements(key);
    // An existing key with no elements is a success with a null pointer; without this case, asking
    // for element 0 would report kIndex.
    if (n == 0 && type(key) == PropType::Int) { err = kSuccess; return nullptr; }
    const int64_t *v = element<int64_t>(key, PropType::Int, 0, err);
    return v;
}

const double *Map::get_float_array(std::string_view key, int &err) const {
    int n = num_elements(key);
    if (n == 0 && type(key) == PropType::Float) { err = kSuccess; return nullptr; }
    return element<double>(key, PropType::Float, 0, err);
}

// Appending to a key that does not exist creates it, and replacing may change the type. Only an
// append to a key of another type is refused, before anything is changed.
template <typename T>
bool Map::put(std::string_view key, PropType type, T value, bool append) {
    if (!valid_key(key)) return false;
    Entry *e = find(key);
    if (e && append) {
        if (e->type != type) return false;
        // The tags are equal here, so std::get finds the vector it expects.
        std::get<std::vector<T>>(e->values).push_back(std::move(value));
        return true;
    }
    // The lookup above is reused when the key exists, and slot searches again only to insert.
    Entry &s = e ? *e : slot(key);
    std::vector<T> v;
    v.push_back(std::move(value));
    s.type = type;
    s.values = std::move(v);
    return true;
}

bool Map::set_int(std::string_view key, int64_t v, bool append) { return put(key, PropType::Int, v, append); }
bool Map::set_float(std::string_view key, double v, bool append) { return put(key, PropType::Float, v, append); }
bool Map::set_data(std::string_view key, std::string_view bytes, int hint, bool append) {
    return put(key, PropType::Data, DataItem{std::string(bytes), hint}, append);
}
bool Map::set_node(std::string_view key, NodeHandle n, bool append) {
    if (!n.p) return false;
    return put(key, PropType::VideoNode, std::move(n), append);
}
bool Map::set_frame(std::string_view key, Ref<Frame> f, bool append) {
    if (!f) return false;
    return put(key, PropType::VideoFrame, std::move(f), append);
}
bool Map::set_function(std::string_view key, Ref<Function> f, bool append) {
    if (!f) return false;
    return put(key, PropType::Function, std::move(f), append);
}

bool Map::set_int_array(std::string_view key, const int64_t *v, int size) {
    // A null array is fine with size 0, which leaves the key present with no elements. Any earlier
    // values go, whatever their type.
    if (!valid_key(key) || size < 0 || (size > 0 && !v)) return false;
    Entry &s = slot(key);
    s.type = PropType::Int;
    // The new vector is complete before the old one is dropped, so v may point into this same
    // entry.
    s.values = std::vector<int64_t>(v, v + size);
    return true;
}

bool Map::set_float_array(std::string_view key, const double *v, int size) {
    if (!valid_key(key) || size < 0 || (size > 0 && !v)) return false;
    Entry &s = slot(key);
    s.type = PropType::Float;
    s.values = std::vector<double>(v, v + size);
    return true;
}

bool Map::set_empty(std::string_view key, PropType type) {
    // An existing key is refused even when it is empty and of the same type; touch is the call
    // that accepts it.
    if (!valid_key(key) || find(key) || type == PropType::Unset) return false;
    Entry &s = slot(key);
    s.type = type;
    s.values = empty_values(type);
    return true;
}

bool Map::touch(std::string_view key, PropType type) {
    if (!valid_key(key)) return false;
    // Elements already there are kept; a key of another type gives false and stays as it is.
    if (const Entry *e = find(key)) return e->type == type;
    return set_empty(key, type);
}

} // namespace framehost
