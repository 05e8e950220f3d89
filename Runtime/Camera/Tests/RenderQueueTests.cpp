/*
 * Tests the order in which render objects are drawn: the comparators for forward, vertex-lit and
 * pre-pass drawing, the key-based sort, the building of queue entries from culled renderers, sort
 * distances, and the walk that calls queue renderables between objects. A sort entry carries an
 * object index and pass flags, and the sort-entry comparators look the other fields up in an array
 * of object entries through that index. The comparator tests write an order down as a list of keys
 * and check that a key decides once those before it tie. The remaining tests compare exact lists
 * and distances for small hand-made scenes.
 */
#include "Runtime/Camera/RenderQueue.h"

#include "Runtime/Camera/Culler.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using rendertest::RendererTest;

namespace
{
// A renderer with set material slots, sorting fudge and static batch key; nothing to draw.
class SlotRenderer : public BaseRenderer
{
public:
    SlotRenderer() : BaseRenderer(kRendererMesh) {}
    void Render(int, const VertexChannelBindings&) override {}
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return int(materials.size()); }
    PPtr<Material> GetMaterial(int index) const override { return materials[index]; }
    // Offset by 10 so a subset index cannot be mistaken for a material index: slot 0 reports
    // subset 10.
    int GetSubsetIndex(int index) const override { return index + 10; }
    int GetStaticBatchIndex() const override { return staticBatchKey; }
    float GetSortingFudge() const override { return fudge; }

    std::vector<PPtr<Material>> materials;
    int staticBatchKey = 0;
    float fudge = 0.0f;
};

// Logs its name when called.
class NamedRenderable : public QueueRenderable
{
public:
    NamedRenderable(std::string name, std::vector<std::string>& log) : m_Name(std::move(name)), m_Log(log) {}
    void Render() override { m_Log.push_back(m_Name); }

private:
    std::string m_Name;
    // A reference to a log owned by the test, which must outlive the renderable. Several
    // renderables and the draw loop write to the same log, so it shows their relative order.
    std::vector<std::string>& m_Log;
};

// One object of a comparison: its entry and its sort entry.
struct Item
{
    RenderObjectEntry entry;
    RenderObjectSortEntry sort;
};

// A sort key: how to make a go before b by this key alone, and how to make b go before a.
struct Key
{
    const char* name;
    // Calling it with the arguments exchanged, as favourA(b, a), favours b, so one function serves
    // both directions.
    std::function<void(Item&, Item&)> favourA;
};

class RenderQueueTest : public RendererTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, as the materials and shaders below are created in the
        // environment it sets up.
        RendererTest::SetUp();
        m_MaterialLow = NewResetObject<Material>();
        m_MaterialHigh = NewResetObject<Material>();
        // The comparators order materials by instance ID, and creation order is not relied on to
        // give rising IDs. After the swap Low has the smaller one; the shaders are treated the
        // same way.
        if (m_MaterialHigh->GetInstanceID() < m_MaterialLow->GetInstanceID())
            std::swap(m_MaterialLow, m_MaterialHigh);
        m_ShaderLow =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        m_ShaderHigh =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        if (m_ShaderHigh->GetInstanceID() < m_ShaderLow->GetInstanceID())
            std::swap(m_ShaderLow, m_ShaderHigh);
    }

    // Two base items differ in nothing but the object index, so any other difference in a
    // comparison comes from the key functions applied to them.
    Item BaseItem(int objectIndex) const
    {
        Item item;
        item.entry.material = m_MaterialLow;
        item.entry.shader = m_ShaderLow;
        item.entry.queue = 2000;
        item.sort.objectIndex = objectIndex;
        return item;
    }

    // For every key: with each later key favouring b and this key favouring a, a goes first; with this key favouring
    // b too, b goes first. So every key changes the order and ties fall to the next key.
    template <class Compare> void CheckKeyOrder(const std::vector<Key>& keys)
    {
        for (size_t k = 0; k < keys.size(); ++k)
        {
            for (bool aFirst : {true, false})
            {
                Item a = BaseItem(0);
                Item b = BaseItem(1);
                // Keys before k are not applied and so stay tied, which leaves the decision to key
                // k. The later keys favour b, so if the comparator ignored key k, the round with
                // aFirst true would fail.
                for (size_t j = k + 1; j < keys.size(); ++j)
                    keys[j].favourA(b, a);
                // Key k has to be applied after the later keys because some of them write the same
                // fields. MaterialIndexKey zeroes both static batch keys, for instance, and would
                // wipe out the 7 and 3 of BatchKey if it ran second.
                if (aFirst)
                    keys[k].favourA(a, b);
                else
                    keys[k].favourA(b, a);
                RenderObjectEntry objects[2];
                // Stored by object index and not by name, because ObjectIndexKey can give a index
                // 1 and b index 0.
                objects[a.sort.objectIndex] = a.entry;
                objects[b.sort.objectIndex] = b.entry;
                Compare compare{objects};
                EXPECT_EQ(compare(a.sort, b.sort), aFirst) << keys[k].name;
                // Comparing the other way round catches a comparator that claims both items go
                // before each other, which std::sort does not allow.
                EXPECT_EQ(compare(b.sort, a.sort), !aFirst) << keys[k].name;
            }
        }
    }

    Material* m_MaterialLow = nullptr;
    Material* m_MaterialHigh = nullptr;
    Shader* m_ShaderLow = nullptr;
    Shader* m_ShaderHigh = nullptr;
};

// Key makers shared by the tables.
Key QueueKey()
{
    return {"queue", [](Item& a, Item& b) { a.entry.queue = 1000, b.entry.queue = 1001; }};
}
Key BitKey(const char* name, std::uint32_t bit)
{
    // The item with the bit set goes first. Other bits are left alone, so a pass index already in
    // the flags survives.
    return {name, [bit](Item& a, Item& b) { a.sort.passFlags |= bit, b.sort.passFlags &= ~bit; }};
}
Key BatchKey(bool higherFirst)
{
    return {"static batch key", [higherFirst](Item& a, Item& b)
            {
                // Both values are non-zero and differ. The forward orders expect the higher key
                // first and the vertex-lit orders the lower one, hence the parameter.
                a.entry.staticBatchKey = higherFirst ? 7 : 3;
                b.entry.staticBatchKey = higherFirst ? 3 : 7;
            }};
}
Key MaterialIndexKey()
{
    return {"material index", [](Item& a, Item& b)
            {
                // The batch keys are set to 0 because the material index is skipped when two
                // objects share a non-zero batch key.
                a.entry.staticBatchKey = b.entry.staticBatchKey = 0;
                a.entry.materialIndex = 0, b.entry.materialIndex = 1;
            }};
}
Key PassIndexKey()
{
    return {"pass index", [](Item& a, Item& b)
            {
                // Only the pass index bits are replaced, with 1 against 2, so first-pass bits set
                // by another key stay in place.
                a.sort.passFlags = (a.sort.passFlags & ~kPassIndexMask) | 1;
                b.sort.passFlags = (b.sort.passFlags & ~kPassIndexMask) | 2;
            }};
}
Key DistanceKey(bool nearerFirst)
{
    return {"sort distance", [nearerFirst](Item& a, Item& b)
            {
                // Sort distances are negated, so the larger value is the nearer one: -1 is closer
                // than -9.
                a.entry.sortDistance = nearerFirst ? -1.0f : -9.0f;
                b.entry.sortDistance = nearerFirst ? -9.0f : -1.0f;
            }};
}
Key ObjectIndexKey()
{
    return {"object index", [](Item& a, Item& b) { a.sort.objectIndex = 0, b.sort.objectIndex = 1; }};
}
} // namespace

TEST_F(RenderQueueTest, ForwardOpaqueOrderUsesEveryKeyInTurn)
{
    Key shader{"shader ID", [this](Item& a, Item& b) { a.entry.shader = m_ShaderLow, b.entry.shader = m_ShaderHigh; }};
    Key material{"material ID",
                 [this](Item& a, Item& b) { a.entry.material = m_MaterialLow, b.entry.material = m_MaterialHigh; }};
    // The list order is the expected priority. Distance stands near the end, so objects sharing a
    // shader and material are grouped before nearness matters.
    CheckKeyOrder<CompareRenderObjectsOpaque>({QueueKey(), BitKey("first pass", kForwardFirstPassBit), BatchKey(true),
                                               MaterialIndexKey(), shader, material, PassIndexKey(), DistanceKey(true),
                                               ObjectIndexKey()});

    // Equal non-zero batch keys skip the material index: the object index decides.
    Item a = BaseItem(0), b = BaseItem(1);
    // With material index 3 against 0, b would go first if that key counted. Here a wins through
    // object index 0 against 1.
    a.entry.staticBatchKey = b.entry.staticBatchKey = 5;
    a.entry.materialIndex = 3;
    RenderObjectEntry objects[2] = {a.entry, b.entry};
    EXPECT_TRUE(CompareRenderObjectsOpaque{objects}(a.sort, b.sort));
}

TEST_F(RenderQueueTest, ForwardTransparentOrderPutsFartherFirstThenPasses)
{
    Key shader{"shader ID", [this](Item& a, Item& b) { a.entry.shader = m_ShaderLow, b.entry.shader = m_ShaderHigh; }};
    Key material{"material ID",
                 [this](Item& a, Item& b) { a.entry.material = m_MaterialLow, b.entry.material = m_MaterialHigh; }};
    // Distance follows directly after the queue because blending needs farther surfaces drawn
    // first. The grouping keys then order objects at the same distance.
    CheckKeyOrder<CompareRenderObjectsTransparent>(
        {QueueKey(), DistanceKey(false), BitKey("first pass", kForwardFirstPassBit), BatchKey(true), MaterialIndexKey(),
         shader, material, PassIndexKey(), ObjectIndexKey()});
}

TEST_F(RenderQueueTest, VertexLitOpaqueOrderUsesEveryKeyInTurn)
{
    Key material{"material ID",
                 [this](Item& a, Item& b) { a.entry.material = m_MaterialLow, b.entry.material = m_MaterialHigh; }};
    // Unlike the forward order, this one has no shader key, puts the lower batch key first and
    // tests its own first-pass bit.
    CheckKeyOrder<CompareVertexLitOpaque>({QueueKey(), BitKey("first pass", kVertexLitFirstPassBit), BatchKey(false),
                                           MaterialIndexKey(), material, PassIndexKey(), DistanceKey(true),
                                           ObjectIndexKey()});
}

TEST_F(RenderQueueTest, VertexLitTransparentOrderUsesEveryKeyInTurn)
{
    Key material{"material ID",
                 [this](Item& a, Item& b) { a.entry.material = m_MaterialLow, b.entry.material = m_MaterialHigh; }};
    // Distance again moves up behind the queue, farther first, while the batch key keeps the
    // lower-first rule of the vertex-lit opaque order.
    CheckKeyOrder<CompareVertexLitTransparent>({QueueKey(), DistanceKey(false),
                                                BitKey("first pass", kVertexLitFirstPassBit), BatchKey(false),
                                                MaterialIndexKey(), material, PassIndexKey(), ObjectIndexKey()});
}

TEST_F(RenderQueueTest, PrePassOrderUsesEveryKeyInTurn)
{
    // ComparePrePassObjects takes object entries directly, without sort entries. Keys that work on
    // pass flags or the object index do not fit, so this test has its own row type.
    struct Row
    {
        const char* name;
        std::function<void(RenderObjectEntry&, RenderObjectEntry&)> favourA;
    };
    const std::vector<Row> keys = {
        {"queue", [](auto& a, auto& b) { a.queue = 1000, b.queue = 1001; }},
        {"static batch key", [](auto& a, auto& b) { a.staticBatchKey = 7, b.staticBatchKey = 3; }},
        {"material ID", [this](auto& a, auto& b) { a.material = m_MaterialLow, b.material = m_MaterialHigh; }},
        {"sort distance", [](auto& a, auto& b) { a.sortDistance = -1.0f, b.sortDistance = -9.0f; }},
    };
    for (size_t k = 0; k < keys.size(); ++k)
        for (bool aFirst : {true, false})
        {
            RenderObjectEntry a = BaseItem(0).entry, b = BaseItem(1).entry;
            // The same scheme as CheckKeyOrder: later keys favour b, then key k is applied on top
            // of them.
            for (size_t j = k + 1; j < keys.size(); ++j)
                keys[j].favourA(b, a);
            aFirst ? keys[k].favourA(a, b) : keys[k].favourA(b, a);
            EXPECT_EQ(ComparePrePassObjects{}(a, b), aFirst) << keys[k].name;
            EXPECT_EQ(ComparePrePassObjects{}(b, a), !aFirst) << keys[k].name;
        }
    // Equal entries tie both ways.
    const RenderObjectEntry e = BaseItem(0).entry;
    // std::sort needs a comparator that returns false for equal elements. This order has no object
    // index to break such a tie.
    EXPECT_FALSE(ComparePrePassObjects{}(e, e));
}

TEST_F(RenderQueueTest, SortedOrderDoesNotDependOnInputOrder)
{
    // Six objects with heavy ties, two of them identical in every key but the object index.
    std::vector<RenderObjectEntry> objects(6, BaseItem(0).entry);
    objects[1].queue = 1000;
    objects[2].staticBatchKey = 4;
    objects[3].staticBatchKey = 4;
    objects[4].material = m_MaterialHigh;
    std::vector<RenderObjectSortEntry> base(6);
    for (int i = 0; i < 6; ++i)
        base[i] = {i, i % 2 == 0 ? kForwardFirstPassBit | kVertexLitFirstPassBit : 1u};

    auto check = [&](auto compare, const char* name)
    {
        // The reference result comes from the unshuffled entries. The object index makes the order
        // total, so even std::sort, which is not stable, has just one possible outcome.
        std::vector<RenderObjectSortEntry> expected = base;
        std::sort(expected.begin(), expected.end(), compare);
        std::vector<int> perm(6);
        // next_permutation stops after the last permutation in ascending order, so starting from 0
        // to 5 is what makes it visit the full 6! = 720 arrangements.
        std::iota(perm.begin(), perm.end(), 0);
        do
        {
            std::vector<RenderObjectSortEntry> input;
            for (int i : perm)
                input.push_back(base[i]);
            std::sort(input.begin(), input.end(), compare);
            // A failed assertion returns from this lambda alone, so the remaining comparators are
            // still checked.
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(input[i].objectIndex, expected[i].objectIndex) << name;
        } while (std::next_permutation(perm.begin(), perm.end()));
    };
    check(CompareRenderObjectsOpaque{objects.data()}, "forward opaque");
    check(CompareRenderObjectsTransparent{objects.data()}, "forward transparent");
    check(CompareVertexLitOpaque{objects.data()}, "vertex-lit opaque");
    check(CompareVertexLitTransparent{objects.data()}, "vertex-lit transparent");

    // Two entries identical in every key keep the order they were built in.
    std::vector<RenderObjectSortEntry> twins = {{1, 0}, {0, 0}};
    const std::vector<RenderObjectEntry> same(2, BaseItem(0).entry);
    std::sort(twins.begin(), twins.end(), CompareRenderObjectsOpaque{same.data()});
    // The input lists index 1 first, so index 0 can reach the front only through the final key.
    EXPECT_EQ(twins[0].objectIndex, 0);
}

TEST_F(RenderQueueTest, SortKeysOrderSignedValuesAndDistancesAcrossZero)
{
    // Objects whose fields straddle zero; each order sorted by its keys must match the fields' own order.
    const struct
    {
        // Signed values are the hard case for integer sort keys: compared as raw unsigned bits, -5
        // would land after 3000, negative floats would sort backwards, and -0.0 would differ from
        // 0.0.
        std::int16_t queue;
        std::int32_t batch;
        float distance;
    } fields[] = {{-5, -3, -9.0f}, {3000, 5, 2.0f}, {2000, 0, -0.0f},
                  {2000, 0, 0.0f}, {-5, 7, -1.0f},  {2000, -3, 0.5f}};
    std::vector<RenderObjectEntry> objects;
    dynamic_array<RenderObjectSortEntry> entries;
    for (int i = 0; i < int(std::size(fields)); ++i)
    {
        RenderObjectEntry object = BaseItem(i).entry;
        object.queue = fields[i].queue;
        object.staticBatchKey = fields[i].batch;
        object.sortDistance = fields[i].distance;
        objects.push_back(object);
        // The flags are 0 throughout, so no pass bit or pass index takes part in the result.
        entries.push_back({i, 0});
    }
    // One buffer serves the three sorts in turn, so a sort must cope with what the previous one
    // left in it.
    dynamic_array<KeyedRenderObjectSortEntry> scratch;
    auto order = [&](auto makeKey)
    {
        // Sorting a copy lets the next order start from the original sequence again.
        dynamic_array<RenderObjectSortEntry> sorted = entries;
        SortByKey(sorted, objects.data(), makeKey, scratch);
        std::vector<int> indices;
        for (const RenderObjectSortEntry& entry : sorted)
            indices.push_back(entry.objectIndex);
        return indices;
    };
    // Queue up, higher batch key first, nearer (larger) distance first; the two zero distances tie to the index.
    EXPECT_EQ(order(ForwardOpaqueSortKey), (std::vector<int>{4, 0, 2, 3, 5, 1}));
    // Queue up, then farther (smaller) distance first, -0 and +0 alike.
    EXPECT_EQ(order(ForwardTransparentSortKey), (std::vector<int>{0, 4, 2, 3, 5, 1}));
    // Lower batch key first.
    EXPECT_EQ(order(VertexLitOpaqueSortKey), (std::vector<int>{0, 4, 5, 2, 3, 1}));
}

TEST_F(RenderQueueTest, EntriesSplitAtQueue2500WithOneEntryPerSlot)
{
    Material* opaque = NewResetObject<Material>();
    // 2500 is the last opaque queue and 2501 the first transparent one, so the two materials sit
    // on either side of the split.
    opaque->SetCustomRenderQueue(2500);
    Material* transparent = NewResetObject<Material>();
    transparent->SetCustomRenderQueue(2501);
    Material* overlay = NewResetObject<Material>();
    overlay->SetCustomRenderQueue(5000);

    // Without material slots this renderer yields no entries. The three renderers give 0 + 3 + 1 =
    // 4 entries, two per list.
    SlotRenderer none;
    SlotRenderer three;
    three.materials = {PPtr<Material>(opaque), PPtr<Material>(transparent), PPtr<Material>()};
    three.staticBatchKey = 9;
    SlotRenderer last;
    last.materials = {PPtr<Material>(overlay)};

    CameraCullOutput output;
    for (int i = 0; i < 3; ++i)
        output.visible.push_back(VisibleRendererNode());
    output.visible[0].renderer = &none;
    output.visible[1].renderer = &three;
    output.visible[1].transformInfo.worldAABB = AABB(Vector3f(0.0f, 0.0f, -5.0f), Vector3f(1.0f, 1.0f, 1.0f));
    output.visible[2].renderer = &last;

    RenderQueues queues;
    queues.PrepareForView(Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f), false, false);
    queues.BuildEntries(output);

    // The sizes are asserted because the checks below index into both lists.
    ASSERT_EQ(queues.opaque.size(), 2u);
    ASSERT_EQ(queues.transparent.size(), 2u);
    EXPECT_EQ(queues.opaque[0].material, opaque);
    EXPECT_EQ(queues.opaque[0].queue, 2500);
    EXPECT_EQ(queues.opaque[0].subset, 10);
    // The empty slot draws with the shared default material.
    EXPECT_EQ(queues.opaque[1].material, SharedDefaultMaterial());
    EXPECT_EQ(queues.opaque[1].materialIndex, 2);
    EXPECT_EQ(queues.opaque[1].shader, SharedDefaultMaterial()->GetShader());
    EXPECT_EQ(queues.transparent[0].material, transparent);
    EXPECT_EQ(queues.transparent[0].materialIndex, 1);
    EXPECT_EQ(queues.transparent[1].material, overlay);
    // The three slots of one renderer share node, distances and batch key.
    for (const RenderObjectEntry* e : {&queues.opaque[0], &queues.opaque[1], &queues.transparent[0]})
    {
        // An entry points into output.visible, so that array must stay alive and must not
        // reallocate while the queues are in use.
        EXPECT_EQ(e->node, &output.visible[1]);
        EXPECT_EQ(e->staticBatchKey, 9);
        // With the camera at the origin and the box centre at z = -5, the perspective sort
        // distance is the negated squared distance, -(5 * 5), and the view depth is 5.
        EXPECT_FLOAT_EQ(e->sortDistance, -25.0f);
        EXPECT_FLOAT_EQ(e->viewDepth, 5.0f);
    }

    // A new frame empties the lists.
    queues.PrepareForView(Matrix4x4f::identity, Vector3f(0.0f, 0.0f, 0.0f), false, false);
    EXPECT_TRUE(queues.opaque.empty());
    EXPECT_TRUE(queues.transparent.empty());
}

TEST_F(RenderQueueTest, SortDistanceFollowsProjectionAndFudge)
{
    SlotRenderer ahead, aside, fudged;
    fudged.fudge = 2.0f;
    VisibleRendererNode nodes[3];
    nodes[0].renderer = &ahead;
    nodes[0].transformInfo.worldAABB = AABB(Vector3f(0.0f, 0.0f, -5.0f), Vector3f(1.0f, 1.0f, 1.0f));
    nodes[1].renderer = &aside;
    nodes[1].transformInfo.worldAABB = AABB(Vector3f(3.0f, 0.0f, -5.0f), Vector3f(1.0f, 1.0f, 1.0f));
    nodes[2].renderer = &fudged;
    nodes[2].transformInfo.worldAABB = nodes[0].transformInfo.worldAABB;

    // The camera at (0, 0, 1) looking down -z: the view matrix moves the world by -1 along z.
    RenderQueueContext context;
    // Row 2 of column 3 is the z translation, so a centre at z = -5 ends up at -6 in view space.
    context.viewMatrix.Get(2, 3) = -1.0f;
    context.cameraPosition = Vector3f(0.0f, 0.0f, 1.0f);

    struct Case
    {
        bool orthographic;
        int node;
        float sortDistance;
    };
    // Perspective uses the negated squared distance to the camera: 6 * 6 = 36 straight ahead and 3
    // * 3 + 36 = 45 for the one aside. Orthographic uses the negated depth, so both give -6. A
    // fudge of 2 is subtracted from either, giving -38 and -8.
    for (const Case& c : {Case{false, 0, -36.0f}, Case{false, 1, -45.0f}, Case{false, 2, -38.0f}, Case{true, 0, -6.0f},
                          Case{true, 1, -6.0f}, Case{true, 2, -8.0f}})
    {
        context.orthographic = c.orthographic;
        const SortDistance d = ComputeSortDistance(context, nodes[c.node]);
        EXPECT_FLOAT_EQ(d.sortDistance, c.sortDistance) << c.orthographic << " " << c.node;
        // The view depth is 6 in all six cases, so neither the projection nor the fudge changes
        // it.
        EXPECT_FLOAT_EQ(d.viewDepth, 6.0f);
    }
}

TEST(RenderQueueRenderables, InterleaveWithObjectsOncePerPass)
{
    std::vector<std::string> log;
    NamedRenderable early("early", log), projector("projector", log), projector2("projector2", log), halo("halo", log),
        never("never", log);
    RenderManager::Renderables renderables;
    // Inserted out of queue order on purpose of the test: the container sorts by queue, and the
    // two entries at 2450 keep their insertion order.
    renderables.emplace(2501, &halo);
    renderables.emplace(2450, &projector);
    renderables.emplace(5000, &never);
    renderables.emplace(1000, &early);
    renderables.emplace(2450, &projector2);

    // Draws objects of the given queues as a draw loop does, logging a flush before each advance.
    auto pass = [&](int begin, int end, bool skip, std::vector<int> queues)
    {
        RenderQueueContext context;
        context.queueBegin = begin;
        context.queueEnd = end;
        context.skipQueueRenderables = skip;
        QueueRenderableWalk walk(renderables, context);
        for (int q : queues)
        {
            // True when the queue changes, not just when a renderable is due: the second 2000
            // brings no flush, while 2500 brings one although no renderable lies between 2450 and
            // 2500.
            if (walk.NeedsAdvance(q))
            {
                // Objects batched so far must be drawn before a renderable runs, or it would
                // appear ahead of objects from lower queues.
                log.push_back("flush");
                walk.AdvanceTo(q);
            }
            log.push_back(std::to_string(q));
        }
        // The same order holds at the end: flush the last objects, then let Finish call the
        // renderables that remain in the range.
        log.push_back("flush");
        walk.Finish();
    };
    using Log = std::vector<std::string>;

    pass(kOpaquePassQueueBegin, kOpaquePassQueueEnd, false, {2000, 2000, 2450, 2500});
    // Renderables run before objects of the same queue, so both projectors precede the object at
    // 2450. Halo at 2501 lies outside the opaque range and is not called.
    EXPECT_EQ(log, (Log{"flush", "early", "2000", "2000", "flush", "projector", "projector2", "2450", "flush", "2500",
                        "flush"}));
    log.clear();
    // Nothing at or above 2450 in the pass: the projectors come after the last object.
    pass(kOpaquePassQueueBegin, kOpaquePassQueueEnd, false, {2000});
    EXPECT_EQ(log, (Log{"flush", "early", "2000", "flush", "projector", "projector2"}));
    log.clear();
    // The transparent pass calls only its own range; an object at 5000 is drawn but "never" is not called.
    pass(kTransparentPassQueueBegin, kTransparentPassQueueEnd, false, {3000, 5000});
    // The queues of early and the projectors lie below the transparent range, so a second pass
    // over the same container does not call them again.
    EXPECT_EQ(log, (Log{"flush", "halo", "3000", "flush", "5000", "flush"}));
    log.clear();
    pass(kOpaquePassQueueBegin, kOpaquePassQueueEnd, true, {2000, 2450});
    // With the skip flag no renderable is called, yet the flushes still come at the changes of
    // queue.
    EXPECT_EQ(log, (Log{"flush", "2000", "flush", "2450", "flush"}));
}
