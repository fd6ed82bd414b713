/*
 * Keeps a node's children as owned pointers in document order and answers name and index lookups
 * over them. Freeing a subtree, comparing two trees and measuring depth each walk the whole
 * subtree. Each of these keeps its own work list on the heap instead of recursing, so its stack
 * use does not grow with the tree's depth. The destructor frees through RemoveAll.
 */
#include "foundation/settings_node.h"

#include <algorithm>
#include <utility>

CTVRSettingsNode::~CTVRSettingsNode() { RemoveAll(); }

void CTVRSettingsNode::RemoveAll()
{
    m_attributes.RemoveAll();
    // Children are detached onto a work list before they die, so no destructor recurses.
    std::vector<std::unique_ptr<CTVRSettingsNode>> pending = std::move(m_children);
    // A moved-from vector is only valid, not guaranteed empty; clearing it makes this node
    // childless before the subtree is freed.
    m_children.clear();
    while (!pending.empty()) {
        std::unique_ptr<CTVRSettingsNode> node = std::move(pending.back());
        pending.pop_back();
        // Each popped node hands its children to the list before it dies at the end of the
        // iteration, so its own destructor finds no children and calls nothing deeper.
        for (auto& child : node->m_children) pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::int32_t CTVRSettingsNode::AddChild(std::unique_ptr<CTVRSettingsNode> node)
{
    if (!node) return -1;
    m_children.push_back(std::move(node));
    // The index is the size after the push minus one: with two children present, the new child
    // gets 2.
    return static_cast<std::int32_t>(m_children.size()) - 1;
}

CTVRSettingsNode* CTVRSettingsNode::AddChild(const CTVRString& name)
{
    m_children.push_back(std::make_unique<CTVRSettingsNode>(name));
    return m_children.back().get();
}

CTVRSettingsNode* CTVRSettingsNode::FindChild(const CTVRString& name) const
{
    for (const auto& child : m_children) {
        if (child->m_name == name) return child.get();
    }
    return nullptr;
}

CTVRSettingsNode* CTVRSettingsNode::GetChild(std::int32_t index) const
{
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return m_children[static_cast<std::size_t>(index)].get();
}

bool CTVRSettingsNode::operator==(const CTVRSettingsNode& other) const
{
    std::vector<std::pair<const CTVRSettingsNode*, const CTVRSettingsNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->m_name != b->m_name || a->m_value != b->m_value) return false;
        if (a->m_attributes.GetCount() != b->m_attributes.GetCount()) return false;
        // Equal child counts must be checked before the pairs are pushed, so b->m_children[i] is
        // in range for every i of a.
        if (a->m_children.size() != b->m_children.size()) return false;
        if (a->m_attributes != b->m_attributes) return false;
        for (std::size_t i = 0; i < a->m_children.size(); ++i) {
            pending.emplace_back(a->m_children[i].get(), b->m_children[i].get());
        }
    }
    return true;
}

std::int32_t CTVRSettingsNode::GetDepth() const
{
    std::int32_t deepest = 0;
    // The starting node counts as level 1 and each child is pushed one deeper: root, x, y gives 3.
    std::vector<std::pair<const CTVRSettingsNode*, std::int32_t>> pending{{this, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& child : node->m_children) pending.emplace_back(child.get(), depth + 1);
    }
    return deepest;
}
