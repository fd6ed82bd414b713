/*
 * Tests the settings node on a small sample tree, where each case changes one part and must break
 * equality in both directions. It also tests chains of 200000 nodes, which equality, depth and
 * destruction must get through without recursion.
 */
#include "foundation/settings_node.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a root with a value, attributes a and b, a child x holding y with value "deep", and a
// second x; its depth is 3.
std::unique_ptr<CTVRSettingsNode> Sample()
{
    auto root = std::make_unique<CTVRSettingsNode>("root");
    root->SetValue("v");
    root->Attributes().SetString("a", "1");
    root->Attributes().SetString("b", "2");
    // AddChild(name) returns the new child, so this chains y under the first x.
    root->AddChild("x")->AddChild("y")->SetValue("deep");
    root->AddChild("x");
    return root;
}

TEST(SettingsNode, EqualityLooksAtEveryPart)
{
    const struct {
        const char* label;
        std::function<void(CTVRSettingsNode&)> change;
    } cases[] = {
        {"name", [](CTVRSettingsNode& n) { n.SetName("other"); }},
        {"value", [](CTVRSettingsNode& n) { n.SetValue("w"); }},
        {"attribute value", [](CTVRSettingsNode& n) { n.Attributes().SetString("a", "9"); }},
        {"attribute order",
         [](CTVRSettingsNode& n) {
             // The same entries stay present; the test expects removing and re-adding a to make
             // the lists compare unequal.
             n.Attributes().Remove("a");
             n.Attributes().SetString("a", "1");
         }},
        {"extra child", [](CTVRSettingsNode& n) { n.AddChild("z"); }},
        {"grandchild value", [](CTVRSettingsNode& n) { n.GetChild(0)->GetChild(0)->SetValue("x"); }},
    };
    EXPECT_TRUE(*Sample() == *Sample());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto changed = Sample();
        c.change(*changed);
        EXPECT_FALSE(*changed == *Sample());
        // Both directions are checked, because the comparison starts from either side's counts.
        EXPECT_FALSE(*Sample() == *changed);
    }
}

TEST(SettingsNode, LookupAndRemoveAll)
{
    auto root = Sample();
    EXPECT_EQ(root->FindChild("x"), root->GetChild(0));  // the first of two equal names
    EXPECT_EQ(root->FindChild("X"), nullptr);
    EXPECT_EQ(root->GetChild(2), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
    // A null child adds nothing, so the next owned child still gets index 2.
    EXPECT_EQ(root->AddChild(std::unique_ptr<CTVRSettingsNode>()), -1);
    EXPECT_EQ(root->AddChild(std::make_unique<CTVRSettingsNode>("n")), 2);
    // root, x, y gives three levels; the childless n added above does not deepen it.
    EXPECT_EQ(root->GetDepth(), 3);
    root->RemoveAll();
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_EQ(root->Attributes().GetCount(), 0);
    EXPECT_EQ(root->Name(), "root");
    EXPECT_EQ(root->Value(), "v");
}

TEST(SettingsNode, VeryDeepTreesAreComparedAndFreedWithoutRecursion)
{
    const auto chain = [](int levels) {
        auto root = std::make_unique<CTVRSettingsNode>("e");
        CTVRSettingsNode* node = root.get();
        for (int i = 1; i < levels; ++i) node = node->AddChild("e");
        return root;
    };
    // Both chains are also freed when the test ends, which only works through the destructor's
    // work list.
    auto a = chain(200000);
    auto b = chain(200000);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->GetDepth(), 200000);
}

}  // namespace
