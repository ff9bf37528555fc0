#pragma once
// The run-time type identity: one descriptor per type name, interned in a
// process-wide registry and compared by address.
//
// Type names are explicit texts, never taken from the compiler. A type gets
// its name from an overload of TmTypeName found by argument-dependent lookup;
// declare it with TM_TYPE_NAME in the namespace of the type, next to the type:
//
//     namespace mirel::tm {
//     class Sprite : public Referenced {
//         // the members
//     };
//     TM_TYPE_NAME("class tm::Sprite", Sprite)
//     }
//
// tm::shared_ptr<X>, tm::weak_ptr<X> and X* are then named from X's name ("class tm::shared_ptr<class
// tm::Sprite>", "class tm::Sprite *"); tm::TypeOf<T>() works for every named T.
// A class template names its instances with a template overload (as TVec2 below).
// Construct, destroy and copy come from T's default constructor, destructor and
// copy constructor (absent where T has none); a type whose variant default differs
// declares TmConstructValue beside its name (as UtcTime below).

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace mirel::tm {

struct TypeDesc {
    const char* name;  // zero-terminated, unique per type
    uint32_t size;     // sizeof the value
    uint32_t storage;  // bytes reserved in a variant block: size rounded up to 4
    void (*construct)(void* storage);                          // default-constructs in place
    void (*destroy)(void* value);                              // destroys in place
    void (*copy_constructor)(void* storage, const void* src);  // null when the type cannot be copied
};

// Inserts the descriptor under its name unless the name is present; returns the
// descriptor stored under the name (the first registration wins). Any thread.
const TypeDesc* RegisterType(const TypeDesc* desc);

// Tag through which TmTypeName overloads are found; never instantiated as an object.
template <class T>
struct TypeTag {};

// Declares the name of a type; use it in the type's own namespace (or in mirel::tm).
// The type comes last so that template arguments with commas need no brackets.
#define TM_TYPE_NAME(Name, ...) \
    inline const char* TmTypeName(::mirel::tm::TypeTag<__VA_ARGS__>*) { return Name; }

// True for the types that have a name, and so a descriptor.
template <class T>
concept NamedType = requires(TypeTag<T>* tag) { TmTypeName(tag); };

namespace tm_private {

// A copy of the text that lives until process exit; equal texts give one copy.
const char* InternTypeName(const char* text);
// "Template<Argument>", with a space before the closing bracket when the
// argument itself ends in one ("class tm::shared_ptr<class tm::X<int> >").
const char* TemplateTypeName(const char* templateName, const char* argument);
// "Pointee *".
const char* PointerTypeName(const char* pointee);

template <class T>
const char* TypeNameOf() {
    return TmTypeName(static_cast<TypeTag<T>*>(nullptr));
}

// The descriptor's construct: T's default constructor, unless the type declares
// TmConstructValue(TypeTag<T>*, void* storage) beside its name for another default.
template <class T>
void ConstructValue(void* storage) {
    if constexpr (requires(TypeTag<T>* tag) { TmConstructValue(tag, storage); })
        TmConstructValue(static_cast<TypeTag<T>*>(nullptr), storage);
    else
        ::new (storage) T;
}
template <class T>
void DestroyValue(void* value) {
    static_cast<T*>(value)->~T();
}
template <class T>
void CopyValue(void* storage, const void* src) {
    ::new (storage) T(*static_cast<const T*>(src));
}

// Variant blocks align values to 16 bytes.
constexpr uint32_t kMaxValueAlign = 16;

template <class T>
TypeDesc DescribeType() {
    static_assert(alignof(T) <= kMaxValueAlign, "over-aligned types cannot be held in a variant");
    TypeDesc desc{};
    desc.name = TypeNameOf<T>();
    desc.size = uint32_t(sizeof(T));
    desc.storage = uint32_t((sizeof(T) + 3) & ~std::size_t(3));
    if constexpr (std::is_default_constructible_v<T> ||
                  requires(TypeTag<T>* tag, void* storage) { TmConstructValue(tag, storage); })
        desc.construct = &ConstructValue<T>;
    if constexpr (std::is_destructible_v<T> && !std::is_abstract_v<T>) desc.destroy = &DestroyValue<T>;
    if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
        desc.copy_constructor = &CopyValue<T>;
    return desc;
}

}  // namespace tm_private

// The interned descriptor of T: described and registered on the first call
// (thread-safe), the cached pointer afterwards.
template <NamedType T>
const TypeDesc* TypeOf() {
    static const TypeDesc* const registered = [] {
        static const TypeDesc desc = tm_private::DescribeType<T>();
        return RegisterType(&desc);
    }();
    return registered;
}

// ---- Names of the framework's own types ----

class CStringA;
class CString;
struct UtcTime;
struct Color;
template <class T> class shared_ptr;
template <class T> class weak_ptr;
template <class T> struct TVec2;
template <class T> struct TVec3;
template <class T> struct TVec4;
template <class T> struct TQuat;
template <class T> struct TBox2D;
template <class T> struct TBox3D;
template <class T> struct TMatrix4;
template <class T> struct TScale;

TM_TYPE_NAME("void", void)
TM_TYPE_NAME("bool", bool)
TM_TYPE_NAME("char", char)
TM_TYPE_NAME("signed char", signed char)
TM_TYPE_NAME("unsigned char", unsigned char)
TM_TYPE_NAME("short", short)
TM_TYPE_NAME("unsigned short", unsigned short)
TM_TYPE_NAME("int", int)
TM_TYPE_NAME("unsigned int", unsigned int)
// long is 64 bits here (int64_t is long): long and long long are one type, "__int64".
TM_TYPE_NAME("__int64", long)
TM_TYPE_NAME("__int64", long long)
TM_TYPE_NAME("unsigned __int64", unsigned long)
TM_TYPE_NAME("unsigned __int64", unsigned long long)
TM_TYPE_NAME("float", float)
TM_TYPE_NAME("double", double)

TM_TYPE_NAME("class tm::CStringA", CStringA)
TM_TYPE_NAME("class tm::CString", CString)
TM_TYPE_NAME("class tm::UtcTime", UtcTime)
// A variant's time starts at 0 seconds, not at the present moment.
void TmConstructValue(TypeTag<UtcTime>*, void* storage);
TM_TYPE_NAME("class tm::Color", Color)

template <NamedType T>
const char* TmTypeName(TypeTag<TVec2<T>>*) {
    return tm_private::TemplateTypeName("class tm::TVec2", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TVec3<T>>*) {
    return tm_private::TemplateTypeName("class tm::TVec3", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TVec4<T>>*) {
    return tm_private::TemplateTypeName("class tm::TVec4", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TQuat<T>>*) {
    return tm_private::TemplateTypeName("class tm::TQuat", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TBox2D<T>>*) {
    return tm_private::TemplateTypeName("class tm::TBox2D", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TBox3D<T>>*) {
    return tm_private::TemplateTypeName("class tm::TBox3D", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TMatrix4<T>>*) {
    return tm_private::TemplateTypeName("class tm::TMatrix4", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<TScale<T>>*) {
    return tm_private::TemplateTypeName("struct tm::TScale", tm_private::TypeNameOf<T>());
}

// Shared pointers and raw pointers take the name of what they point at.
template <NamedType T>
const char* TmTypeName(TypeTag<shared_ptr<T>>*) {
    return tm_private::TemplateTypeName("class tm::shared_ptr", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<weak_ptr<T>>*) {
    return tm_private::TemplateTypeName("class tm::weak_ptr", tm_private::TypeNameOf<T>());
}
template <NamedType T>
const char* TmTypeName(TypeTag<T*>*) {
    return tm_private::PointerTypeName(tm_private::TypeNameOf<T>());
}

}  // namespace mirel::tm
