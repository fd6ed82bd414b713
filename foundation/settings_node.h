// CTVRSettingsNode: one node of the settings tree exchanged with XML and INI-like files: a name, a value
// text, attributes as a variable list and owned children in document order. Child names need not be
// unique; lookups return the first match.
#pragma once

#include "foundation/string.h"
#include "foundation/variable.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTVRSettingsNode {
public:
    CTVRSettingsNode() = default;
    explicit CTVRSettingsNode(const CTVRString& name) : m_name(name) {}
    CTVRSettingsNode(const CTVRSettingsNode&) = delete;
    CTVRSettingsNode& operator=(const CTVRSettingsNode&) = delete;
    CTVRSettingsNode(CTVRSettingsNode&& other) noexcept = default;
    // Deletes the children without recursion, so a very deep tree cannot exhaust the stack.
    ~CTVRSettingsNode();

    // Deletes all children and attributes; name and value stay.
    void RemoveAll();
    // Appends an owned child (a null one is ignored and gives -1); returns its index.
    std::int32_t AddChild(std::unique_ptr<CTVRSettingsNode> node);
    // Creates a child of that name, appends it and returns it (owned by this node).
    CTVRSettingsNode* AddChild(const CTVRString& name);
    // The first child whose name equals name byte for byte, or null.
    CTVRSettingsNode* FindChild(const CTVRString& name) const;

    std::int32_t GetChildCount() const { return static_cast<std::int32_t>(m_children.size()); }
    // The child at index, or null outside 0..count-1.
    CTVRSettingsNode* GetChild(std::int32_t index) const;

    CTVRString GetName() const { return m_name; }
    CTVRString GetValue() const { return m_value; }
    const CTVRString& Name() const { return m_name; }
    const CTVRString& Value() const { return m_value; }
    void SetName(const CTVRString& name) { m_name = name; }
    void SetValue(const CTVRString& value) { m_value = value; }
    CTVRVariables& Attributes() { return m_attributes; }
    const CTVRVariables& Attributes() const { return m_attributes; }

    // Names, values, attribute lists (entry by entry) and children pairwise in order, at every depth.
    bool operator==(const CTVRSettingsNode& other) const;
    bool operator!=(const CTVRSettingsNode& other) const { return !(*this == other); }

    // Levels below and including this node (1 for a node without children); computed without recursion.
    std::int32_t GetDepth() const;

private:
    CTVRString m_name;
    CTVRString m_value;
    CTVRVariables m_attributes;
    std::vector<std::unique_ptr<CTVRSettingsNode>> m_children;
};
