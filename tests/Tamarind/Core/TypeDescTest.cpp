/*
 * Verifies the run-time type descriptors that TypeOf returns: one per type name, holding the name,
 * the sizes and function pointers to construct, destroy and copy a value. Types get a name through
 * TM_TYPE_NAME or a TmTypeName overload placed beside the class, and RegisterType keeps the first
 * descriptor for a name and returns it to later callers. Code compares descriptors by address, so
 * the tests insist on a single address across spellings of a type, separately compiled code and
 * racing threads. Registrations last for the whole program, which is why a hand-made entry needs a
 * name that is not used elsewhere.
 */
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Types.h"
#include "Core/UtcTime.h"
#include "Core/Variant.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace mirel {

// Classes declared the way later areas declare theirs: the name beside the class.
namespace tm {
namespace testing_types {
class Texture : public Referenced {};
// The text given here is the identity, not the C++ spelling: the class lives in testing_types, yet
// its descriptor says "class tm::Texture".
TM_TYPE_NAME("class tm::Texture", Texture)

template <class T>
class UniformSource : public Referenced {};
// This names the one instance with Color; another argument would need its own line, unlike Holder
// below.
TM_TYPE_NAME("class tm::IUniformSource<class tm::Color>", UniformSource<Color>)

class DataSource {
public:
    virtual ~DataSource() = default;
    virtual int Get() const = 0;
};
TM_TYPE_NAME("class tm::DataSource", DataSource)

// A class template names each instance from its argument.
template <class T>
class Holder : public Referenced {};
// The tag pointer carries the type without needing an object. The NamedType constraint limits the
// overload to arguments that have a name themselves, since that name becomes part of the result.
template <NamedType T>
const char* TmTypeName(TypeTag<Holder<T>>*) {
    return tm_private::TemplateTypeName("class tm::Holder", tm_private::TypeNameOf<T>());
}
}  // namespace testing_types
}  // namespace tm

namespace zemo::testing_types {
enum class Mode { A, B };
TM_TYPE_NAME("enum zemo::Mode", Mode)
}  // namespace zemo::testing_types

namespace {

using tm::TypeOf;
namespace tt = tm::testing_types;

TEST(TypeDesc, NamesAreTheSystemsOwnTexts) {
    // The texts are fixed data, not what this compiler would print: int64_t is "__int64", pointers
    // end in " *", and class, struct or enum leads the name.
    const struct {
        const tm::TypeDesc* type;
        const char* name;
    } rows[] = {
        {TypeOf<bool>(), "bool"},
        {TypeOf<char>(), "char"},
        {TypeOf<short>(), "short"},
        {TypeOf<unsigned short>(), "unsigned short"},
        {TypeOf<int>(), "int"},
        {TypeOf<unsigned int>(), "unsigned int"},
        {TypeOf<float>(), "float"},
        {TypeOf<int64_t>(), "__int64"},
        {TypeOf<uint64_t>(), "unsigned __int64"},
        {TypeOf<tm::CStringA>(), "class tm::CStringA"},
        {TypeOf<tm::CString>(), "class tm::CString"},
        {TypeOf<tm::UtcTime>(), "class tm::UtcTime"},
        {TypeOf<tm::Color>(), "class tm::Color"},
        {TypeOf<tm::TVec2<float>>(), "class tm::TVec2<float>"},
        {TypeOf<tm::TVec2<int>>(), "class tm::TVec2<int>"},
        {TypeOf<tm::TVec3<float>>(), "class tm::TVec3<float>"},
        {TypeOf<tm::TVec4<int>>(), "class tm::TVec4<int>"},
        {TypeOf<tm::TQuat<float>>(), "class tm::TQuat<float>"},
        {TypeOf<tm::TBox2D<float>>(), "class tm::TBox2D<float>"},
        {TypeOf<tm::TBox3D<float>>(), "class tm::TBox3D<float>"},
        {TypeOf<tm::TMatrix4<float>>(), "class tm::TMatrix4<float>"},
        {TypeOf<tm::TScale<float>>(), "struct tm::TScale<float>"},
        {TypeOf<tm::shared_ptr<tt::Texture>>(), "class tm::shared_ptr<class tm::Texture>"},
        {TypeOf<tm::shared_ptr<tt::UniformSource<tm::Color>>>(),
         "class tm::shared_ptr<class tm::IUniformSource<class tm::Color> >"},
        {TypeOf<tt::DataSource*>(), "class tm::DataSource *"},
        {TypeOf<zemo::testing_types::Mode>(), "enum zemo::Mode"},
    };
    for (const auto& row : rows) {
        // The next line reads through the pointer, so a null ends the test here.
        ASSERT_NE(row.type, nullptr);
        EXPECT_STREQ(row.type->name, row.name);
    }
}

TEST(TypeDesc, OneDescriptorPerName) {
    // long and long long are both the 64-bit "__int64" here.
    EXPECT_EQ(TypeOf<long>(), TypeOf<long long>());
    EXPECT_EQ(TypeOf<unsigned long>(), TypeOf<unsigned long long>());
    EXPECT_NE(TypeOf<int>(), TypeOf<unsigned int>());
    EXPECT_EQ(TypeOf<int>(), TypeOf<int>());

    // A second descriptor under a present name gives back the first one.
    static const tm::TypeDesc impostor{"int", 4, 4, nullptr, nullptr, nullptr};
    // Registration hands back the descriptor that counts, which may not be the one passed in;
    // callers have to go on with the returned pointer.
    EXPECT_EQ(tm::RegisterType(&impostor), TypeOf<int>());

    // A name registered first by hand is what TypeOf finds later (no other test uses it).
    static const tm::TypeDesc first{"class tm::TVec2<double>", 16, 16, nullptr, nullptr, nullptr};
    // This must run before the first TypeOf for that type, or the library's own descriptor would
    // hold the name. The object is static because the registry goes on handing out its address.
    EXPECT_EQ(tm::RegisterType(&first), &first);
    EXPECT_EQ((TypeOf<tm::TVec2<double>>()), &first);
}

TEST(TypeDesc, SeparatelyCompiledUsesShareTheDescriptor) {
    // The library compiled its own TypeOf<int> / TypeOf<tm::UtcTime>: its readings only
    // recognise the values when both sides hold one address.
    tm::variant v = 7;
    EXPECT_EQ(v.ToInt(), 7);
    v = tm::UtcTime(42);
    EXPECT_EQ(v.ToUInt64(), 42u);
    v = tm::CStringA("text");
    EXPECT_EQ(v.ToCStringA(), "text");
}

TEST(TypeDesc, FirstUseFromManyThreadsGivesOneDescriptor) {
    constexpr int kThreads = 8;
    // Sized up front so that each thread writes its own element and the vector never reallocates;
    // the results are read after the joins.
    std::vector<const tm::TypeDesc*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] {
            // Each thread registers the same composed names first-hand.
            seen[i] = TypeOf<tm::shared_ptr<tt::Holder<tm::shared_ptr<tt::Texture>>>>();
            (void)TypeOf<tm::TBox2D<int>>();
        });
    for (std::thread& t : threads) t.join();
    for (const tm::TypeDesc* type : seen) EXPECT_EQ(type, seen[0]);
    // A nested name keeps a space between closing brackets, as in "> >". Names are compared as
    // text, so the spacing is part of the identity.
    EXPECT_STREQ(seen[0]->name,
                 "class tm::shared_ptr<class tm::Holder<class tm::shared_ptr<class tm::Texture> > >");
}

TEST(TypeDesc, SizesStorageAndOperations) {
    // Storage is the size rounded up to at least 4 bytes: bool goes from 1 to 4 and short from 2
    // to 4, while 12, 24 and 64 stay as they are. Strings and shared pointers take a single
    // pointer.
    const struct {
        const tm::TypeDesc* type;
        uint32_t size;
        uint32_t storage;
    } rows[] = {
        {TypeOf<bool>(), 1, 4},
        {TypeOf<char>(), 1, 4},
        {TypeOf<short>(), 2, 4},
        {TypeOf<unsigned short>(), 2, 4},
        {TypeOf<int>(), 4, 4},
        {TypeOf<float>(), 4, 4},
        {TypeOf<int64_t>(), 8, 8},
        {TypeOf<uint64_t>(), 8, 8},
        {TypeOf<tm::UtcTime>(), 8, 8},
        {TypeOf<tm::Color>(), 4, 4},
        {TypeOf<tm::TQuat<float>>(), 16, 16},
        {TypeOf<tm::TScale<float>>(), 24, 24},
        {TypeOf<tm::TVec3<float>>(), 12, 12},
        {TypeOf<tm::TMatrix4<float>>(), 64, 64},
        {TypeOf<tm::CStringA>(), sizeof(void*), sizeof(void*)},
        {TypeOf<tm::shared_ptr<tt::Texture>>(), sizeof(void*), sizeof(void*)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.type->size, row.size) << row.type->name;
        EXPECT_EQ(row.type->storage, row.storage) << row.type->name;
        EXPECT_NE(row.type->construct, nullptr) << row.type->name;
        EXPECT_NE(row.type->destroy, nullptr) << row.type->name;
        EXPECT_NE(row.type->copy_constructor, nullptr) << row.type->name;
    }
    // An abstract class can be named and compared, never built or copied.
    const tm::TypeDesc* abstract = TypeOf<tt::DataSource>();
    // The entries are null and not stubs, so code that builds or copies through a descriptor has
    // to check them first.
    EXPECT_EQ(abstract->construct, nullptr);
    EXPECT_EQ(abstract->copy_constructor, nullptr);
}

// Builds a T through its descriptor in raw bytes and returns a copy. The copy is taken before
// destroy runs, because the object in the buffer is gone after it.
template <class T>
T Constructed() {
    alignas(16) unsigned char storage[sizeof(T)];
    // The filler makes a member that construct leaves unset show up as 0xAB bytes instead of
    // passing as a lucky zero.
    std::memset(storage, 0xAB, sizeof storage);
    TypeOf<T>()->construct(storage);
    // The object was created in a byte array, so launder is needed to reach it legally through a
    // pointer made from the array's address.
    T value = *std::launder(reinterpret_cast<T*>(storage));
    TypeOf<T>()->destroy(storage);
    return value;
}

TEST(TypeDesc, ConstructGivesTheDefaults) {
    EXPECT_EQ(Constructed<tm::UtcTime>().seconds, 0);
    // This default, the quaternion's last 1 and the scale of ones are not zero, so clearing the
    // memory would not do as a constructor.
    EXPECT_EQ(Constructed<tm::Color>().value, 0xFF000000u);
    const tm::TQuat<float> q = Constructed<tm::TQuat<float>>();
    EXPECT_EQ(q, tm::TQuat<float>(0, 0, 0, 1));
    const tm::TScale<float> s = Constructed<tm::TScale<float>>();
    EXPECT_EQ(s.scale, tm::TVec3<float>(1, 1, 1));
    EXPECT_EQ(s.second, tm::TVec3<float>(0, 0, 0));
    EXPECT_TRUE(Constructed<tm::CStringA>().IsEmpty());
    EXPECT_EQ(Constructed<tm::shared_ptr<tt::Texture>>(), nullptr);
}

TEST(TypeDesc, CopyAndDestroyShareAndReleaseCounts) {
    tm::shared_ptr<tt::Texture> texture(new tt::Texture);
    const tm::TypeDesc* type = TypeOf<tm::shared_ptr<tt::Texture>>();
    alignas(16) unsigned char storage[sizeof(void*)];
    // The destination comes first and the source second. The copy in the raw bytes is a real
    // owner, so the count goes from 1 to 2.
    type->copy_constructor(storage, &texture);
    EXPECT_EQ(texture->GetRefCount(), 2);
    // The array runs no destructor for what was built in it; without this call the extra reference
    // would stay and the texture would never be freed.
    type->destroy(storage);
    EXPECT_EQ(texture->GetRefCount(), 1);
}

}  // namespace
}  // namespace mirel
