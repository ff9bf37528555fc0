/*
 * Tests a data provider that answers lookups from a map of named variants, filled either from XML
 * or by program code. A name is first taken as a key; typed getters that find none can read it as
 * a path such as "child:n" and ask the child provider. Functors obtained by name save or remove
 * entries, which later lookups then see, and they do not keep the store alive. The last tests
 * cover copying, which shares value blocks, and member paths into the map. Most cases start from
 * the same sample store.
 */
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/Future.h"
#include "DataProvider/StockProviders.h"
#include "Serialization/MemberFinder.h"
#include "TestSupport/SerializationSamples.h"
#include "TestSupport/StockProviderXml.h"

#include <gtest/gtest.h>

namespace mirel::tm::data_provider {
namespace {

using stock::ReadProviderAs;
using stock::Str;

// A provider as program code fills one.
shared_ptr<AbsoluteDataProvider> MakeStore() {
    // The argument is the type text that GetType() returns, not the provider's name, which is the
    // separate m_Name.
    shared_ptr<AbsoluteDataProvider> store(new AbsoluteDataProvider("Item"));
    shared_ptr<AbsoluteDataProvider> child(new AbsoluteDataProvider("Child"));
    child->m_Values.emplace("n", variant(int32_t(7)));
    // The conversion to the base pointer matters: a variant remembers the exact type it was given,
    // so a shared_ptr<AbsoluteDataProvider> would count as a different type when it is looked up
    // as a provider.
    store->m_Values.emplace("child", variant(shared_ptr<SceneDataProvider>(child)));
    store->m_Values.emplace("text", variant(CStringA("abc")));
    store->m_Values.emplace("pos", variant(TVec2<float>(1.0f, 2.0f)));
    store->m_Values.emplace("tint", variant(Color(0x11223344u)));
    store->m_Values.emplace("counter", variant(shared_ptr<SceneDataProvider>(new Counter(2))));
    return store;
}

TEST(AbsoluteProvider, DeclaredInXmlAnswersItsPairs) {
    // Turns texts such as "int:42" into variants. The reader gets only a raw pointer, so this
    // shared_ptr keeps the object alive during the read.
    shared_ptr<samples::IntVariantSerializator> variants(new samples::IntVariantSerializator());
    auto store = ReadProviderAs<AbsoluteDataProvider>(
        R"(<AbsoluteDataProvider Name="vars" Type="Item"><Pair Key="id" Value="int:42"/><Pair Key="n" Value="int:1"/><Pair Key="n" Value="int:2"/></AbsoluteDataProvider>)",
        variants.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Str(store->m_Name), "vars");
    EXPECT_EQ(Str(store->GetType()), "Item");
    EXPECT_EQ(store->GetInt("id"), 42);
    EXPECT_EQ(Str(store->GetStringId("id")), "42");
    EXPECT_EQ(store->GetInt("n"), 2);  // a key read twice keeps the last value
    // Three pairs were read, but two share the key "n".
    EXPECT_EQ(store->m_Values.size(), 2u);
    int32_t value = 0;
    EXPECT_FALSE(store->GetInt("missing", value));
    EXPECT_TRUE(AbsoluteDataProvider().GetType().IsEmpty());
}

TEST(AbsoluteProvider, StoredValuesAnswerEveryTypedGetter) {
    auto store = MakeStore();
    // Starts away from zero, so that a getter which leaves its output untouched cannot pass for
    // one that writes zero.
    TVec2<float> vec2(9.0f, 9.0f);
    EXPECT_TRUE(store->GetVec2("pos", vec2));
    EXPECT_EQ(vec2, TVec2<float>(1.0f, 2.0f));
    // A value of another type answers zero, and true.
    EXPECT_TRUE(store->GetVec2("text", vec2));
    EXPECT_EQ(vec2, TVec2<float>());
    TVec3<float> vec3(1.0f, 1.0f, 1.0f);
    // The result tells whether the key exists, not whether the type fits; callers cannot use it to
    // detect a mismatch.
    EXPECT_TRUE(store->GetVec3("text", vec3));
    EXPECT_EQ(vec3, TVec3<float>());
    TBox2D<int32_t> rect(TVec2<int32_t>(1, 1), TVec2<int32_t>(2, 2));
    EXPECT_TRUE(store->GetRect("pos", rect));
    EXPECT_EQ(rect, TBox2D<int32_t>());
    TMatrix4<float> matrix = TMatrix4<float>::Identity();
    EXPECT_TRUE(store->GetMatrix("text", matrix));
    EXPECT_EQ(matrix.m[0], 0.0f);
    Color colour;
    EXPECT_TRUE(store->GetColor("tint", colour));
    EXPECT_EQ(colour.value, 0x11223344u);
    EXPECT_EQ(Str(store->GetStringId("text")), "abc");
    EXPECT_EQ(store->GetString("text"), CString(u"abc"));
    float real = 1.0f;
    EXPECT_TRUE(store->GetReal("text", real));
    EXPECT_EQ(real, 0.0f);  // text is not parsed
    TVec4<float> vec4;
    // Unlike the getters above, this one answers false even though the key is stored.
    EXPECT_FALSE(store->GetVec4("pos", vec4));

    // GetValue shares the stored block; no path fallback.
    variant held;
    EXPECT_TRUE(store->GetValue("text", held));
    // One reference is the store's and one is held's, so no copy of the text was made.
    EXPECT_EQ(held.GetRefCount(), 2);
    // GetInt resolves this same path in the next test, while GetValue looks at stored keys only.
    EXPECT_FALSE(store->GetValue("child:n", held));
}

TEST(AbsoluteProvider, NamesThatAreNoKeysResolveThroughChildProviders) {
    auto store = MakeStore();
    int32_t value = 0;
    // No key is called "child:n", so the part before the colon picks the child provider, which is
    // then asked for "n" and answers 7.
    EXPECT_TRUE(store->GetInt("child:n", value));
    EXPECT_EQ(value, 7);
    // Reset so that the 7 from the first lookup cannot satisfy the check on the bracketed form.
    value = 0;
    EXPECT_TRUE(store->GetInt("(child):(n)", value));
    EXPECT_EQ(value, 7);
    CStringA text;
    EXPECT_TRUE(store->GetStringId("child:n", text));
    EXPECT_EQ(Str(text), "7");
    EXPECT_FALSE(store->GetInt("nochild:n", value));
    EXPECT_FALSE(store->GetInt("child:m", value));
    EXPECT_FALSE(store->GetInt("text:n", value));  // a text is no child
    // GetString goes through the path finder.
    CString wide;
    EXPECT_TRUE(store->GetString("child:n", wide));
    EXPECT_EQ(wide, CString(u"7"));
    EXPECT_FALSE(store->GetString("child:m", wide));
}

TEST(AbsoluteProvider, StoredObjectsAreHandedOutByTheirLookups) {
    auto store = MakeStore();
    EventsHolder holder;
    shared_ptr<Future> future = holder.CreateFuture();
    Functor functor = DoNothingFunctor();
    ProviderVector items;
    shared_ptr<SceneDataIterator> iterator(new StdSceneDataIterator(items));
    store->m_Values.emplace("done", variant(future));
    store->m_Values.emplace("act", variant(functor));
    store->m_Values.emplace("walk", variant(iterator));

    EXPECT_EQ(store->GetItem("child"), store->FindItem("child"));
    EXPECT_NE(store->GetItem("child"), nullptr);
    EXPECT_EQ(store->GetItem("text"), nullptr);
    EXPECT_EQ(store->GetItem("missing"), nullptr);
    // The stored object itself comes back, and a value of another type gives null instead of an
    // error.
    EXPECT_EQ(store->GetEvent("done"), future);
    EXPECT_EQ(store->GetEvent("text"), nullptr);
    EXPECT_EQ(store->GetFunctor("act"), functor);
    EXPECT_EQ(store->GetItemsIterator("walk"), iterator);
    // "counter" holds a provider, not an iterator, so the store asks that provider for its
    // iterator; Counter(2) yields two items.
    shared_ptr<SceneDataIterator> counted = store->GetItemsIterator("counter");  // the provider's own walk
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->Size(), 2);
    EXPECT_EQ(store->GetItemsIterator("text"), nullptr);
    EXPECT_EQ(store->GetFunctor("text"), nullptr);
}

TEST(AbsoluteProvider, SaveAndRemoveFunctorsChangeTheStore) {
    auto store = MakeStore();
    CStringA text;
    // Fetches the functor anew for each call and runs it at once. The ASSERT leaves only this
    // lambda, so the test continues after a missing functor.
    const auto call = [&](const char* name) {
        Functor functor = store->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    };

    // The name is split at its first two colons only: action SaveValue, key "k", and the rest,
    // "v:w", is the text with its colon intact.
    call("SaveValue:k:v:w");
    EXPECT_TRUE(store->GetStringId("k", text));
    EXPECT_EQ(Str(text), "v:w");
    call("SaveValue:k:x");
    EXPECT_EQ(Str(store->GetStringId("k")), "x");
    call("SaveValue:tint:red");  // a value of another type becomes the text
    EXPECT_EQ(Str(store->GetStringId("tint")), "red");
    call("SaveValue:bare");  // no text: the whole argument is the key
    EXPECT_TRUE(store->GetStringId("bare", text));
    EXPECT_TRUE(text.IsEmpty());

    call("RemoveValue:k");
    EXPECT_FALSE(store->GetStringId("k", text));
    call("RemoveValue:k");  // absent: nothing happens
    // An unknown action gives null, and so does a name without an action, even one that was a key
    // earlier.
    EXPECT_EQ(store->GetFunctor("Other:k"), nullptr);
    EXPECT_EQ(store->GetFunctor("k"), nullptr);

    // A text someone else holds is not rewritten under them.
    variant held;
    // held now shares the block of the stored text. Saving must therefore give the store a new
    // value; writing into the shared block would turn held's "abc" into "new".
    ASSERT_TRUE(store->GetValue("text", held));
    call("SaveValue:text:new");
    EXPECT_EQ(Str(held.ToCStringA()), "abc");
    EXPECT_EQ(Str(store->GetStringId("text")), "new");
}

TEST(AbsoluteProvider, FunctorsOutlivingTheStoreDoNothing) {
    auto store = MakeStore();
    Functor save = store->GetFunctor("SaveValue:k:v");
    Functor remove = store->GetFunctor("RemoveValue:text");
    EXPECT_TRUE(save.IsValid());
    // The functors own no reference to the store, so this destroys it. They notice that, report
    // themselves invalid, and calling them has no effect.
    store.reset();
    EXPECT_FALSE(save.IsValid());
    save();
    remove();
}

TEST(AbsoluteProvider, CopySharesNameTypeAndValueBlocks) {
    auto store = MakeStore();
    store->m_Name = "vars";
    // The cast is needed because GetType() on the provider itself returns the text "Item", whereas
    // the one reached through ISerializable describes the C++ type.
    const TypeDesc* type = static_cast<const ISerializable&>(*store).GetType();
    ASSERT_NE(type->copy_constructor, nullptr);
    AbsoluteDataProvider copy(*store);
    EXPECT_EQ(Str(copy.m_Name), "vars");
    EXPECT_EQ(Str(copy.GetType()), "Item");
    EXPECT_EQ(copy.m_Values.size(), store->m_Values.size());
    // Equal addresses show that the map was copied but its variants still point to the same
    // blocks, unlike after Clone.
    EXPECT_EQ(copy.Find("text")->GetValuePtr(), store->Find("text")->GetValuePtr());
}

// Mended: a key is a copy that ends with the walk, so a path to it finds
// nothing; values are stored in the map and can be found.
TEST(AbsoluteProvider, MemberPathsFindValuesButNotKeyCopies) {
    auto store = MakeStore();  // keys in order: child, counter, pos, text, tint
    // Positions count from zero in key order: child 0, counter 1, pos 2, text 3. Adding a key to
    // MakeStore that sorts before "text" would shift this index.
    EXPECT_EQ(FindMember<CStringA>(*store, ",3:Key"), nullptr);
    EXPECT_EQ(FindMember<CStringA>(*store, ",3:Value"), store->Find("text")->GetValuePtr());
    EXPECT_EQ(FindMember<CStringA>(*store, "Name"), &store->m_Name);
}

}  // namespace
}  // namespace mirel::tm::data_provider
