/*
 * Keeps one process-wide, mutex-guarded registry of type descriptors and of the composed names
 * given to template and pointer types. The name builders assemble their text unlocked and hold the
 * mutex only while InternTypeName looks it up.
 */
#include "Core/TypeDesc.h"

#include "Core/UtcTime.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace mirel::tm {

namespace {

// Descriptors by name (byte-wise order) and the composed name texts. Types are
// registered from any thread (the worker converts values too), hence the mutex.
struct Registry {
    std::mutex mutex;
    std::map<std::string_view, const TypeDesc*> types;
    std::set<std::string, std::less<>> names;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

const char* InternLocked(Registry& registry, std::string_view text) {
    auto it = registry.names.find(text);
    // Set nodes never move, so the returned pointer survives later insertions, and equal texts
    // share one pointer.
    if (it == registry.names.end()) it = registry.names.emplace(text).first;
    return it->c_str();
}

}  // namespace

const TypeDesc* RegisterType(const TypeDesc* desc) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The first descriptor under a name wins and later callers get that one back. The key is only
    // a view, so desc->name must live as long as the entry.
    return registry.types.emplace(std::string_view(desc->name), desc).first->second;
}

void TmConstructValue(TypeTag<UtcTime>*, void* storage) {
    ::new (storage) UtcTime(0);
}

namespace tm_private {

const char* InternTypeName(const char* text) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return InternLocked(registry, text);
}

const char* TemplateTypeName(const char* templateName, const char* argument) {
    std::string name(templateName);
    name += '<';
    name += argument;
    const size_t length = std::strlen(argument);
    // Nested arguments get a space: "A" with "B<int>" gives "A<B<int> >".
    if (length > 0 && argument[length - 1] == '>') name += ' ';
    name += '>';
    return InternTypeName(name.c_str());
}

const char* PointerTypeName(const char* pointee) {
    std::string name(pointee);
    name += " *";
    return InternTypeName(name.c_str());
}

}  // namespace tm_private
}  // namespace mirel::tm
