#include "foundation/registry.h"

#include <string>
#include <string_view>

namespace {

using tvr::platform::RegistryRoot;
using tvr::platform::RegistryStore;
using tvr::platform::RegistryTree;
using tvr::platform::RegistryValue;

constexpr char kRegistryGroupSeparator = '\x1D';
// Deeper key trees than this come only from a damaged or hostile store; they are not descended into.
constexpr int kMaxKeyDepth = 256;

std::string ToStd(const CTVRString& text) { return std::string(text.View()); }

CTVRString FromBytes(std::string_view bytes)
{
    return CTVRString(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The full path of root\path\keyPath in the store (keyPath may be empty).
std::string FullKeyPath(RegistryRoot root, const CTVRString& path, std::string_view keyPath = {})
{
    std::string full = tvr::platform::RegistryKeyPath(root, path.View());
    if (!keyPath.empty()) {
        full += '\\';
        full.append(keyPath);
    }
    return full;
}

void ReadValue(const RegistryValue& value, const CTVRString& flatName, CTVRVariables& list)
{
    const std::string& data = value.data;
    switch (value.type) {
        case tvr::platform::kRegBinary:
            list.SetBool(flatName, !data.empty() && data[0] != '\0');
            break;
        case tvr::platform::kRegDword: {
            // A short value reads with its missing bytes as zero.
            std::uint32_t number = 0;
            for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
                number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
            }
            list.SetInt32(flatName, static_cast<std::int32_t>(number));
            break;
        }
        case tvr::platform::kRegSz:
        case tvr::platform::kRegExpandSz:
            // Hidden texts are a zero byte, the scrambled text and the terminator. An empty visible text is a
            // lone terminator, so only a value of two bytes or more that starts with zero is hidden.
            if (data.size() >= 2 && data[0] == '\0') {
                const std::size_t end = data.back() == '\0' ? data.size() - 1 : data.size();
                CTVRVariable hidden(flatName, FromBytes(std::string_view(data).substr(1, end - 1)), true);
                hidden.Unscramble(2, true);
                list.Add(hidden);
            } else {
                list.SetString(flatName, FromBytes(std::string_view(data).substr(0, data.find('\0'))));
            }
            break;
        default:
            break;  // other types have no variable type
    }
}

void ReadKeyTree(const RegistryTree& tree, const std::string& keyPath, const CTVRString& prefix,
                 CTVRVariables& list, int depth)
{
    for (const RegistryValue& value : tree.Values(keyPath)) {
        if (value.name.empty()) continue;  // the key's default value is no variable
        CTVRString flatName = prefix;
        if (!prefix.IsEmpty()) flatName += kRegistryGroupSeparator;
        flatName += FromBytes(value.name);
        ReadValue(value, flatName, list);
    }
    if (depth >= kMaxKeyDepth) return;
    for (const std::string& subKey : tree.SubKeyNames(keyPath)) {
        CTVRString subPrefix = prefix;
        if (!prefix.IsEmpty()) subPrefix += kRegistryGroupSeparator;
        subPrefix += FromBytes(subKey);
        ReadKeyTree(tree, keyPath + '\\' + subKey, subPrefix, list, depth + 1);
    }
}

// The stored type and bytes of a variable; false for the types that are not stored.
bool ValueOf(const CTVRVariable& variable, std::uint32_t& type, std::string& data)
{
    switch (variable.GetType()) {
        case VAR_BOOL:
            type = tvr::platform::kRegBinary;
            data.assign(1, variable.AsBool() ? '\1' : '\0');
            return true;
        case VAR_INT16:
        case VAR_INT32: {
            type = tvr::platform::kRegDword;
            const auto number = static_cast<std::uint32_t>(variable.AsInt32());
            data.assign(4, '\0');
            for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((number >> (8 * i)) & 0xFFu);
            return true;
        }
        case VAR_DOUBLE: {
            type = tvr::platform::kRegSz;
            CTVRString text;
            text.Format("%.16G", variable.GetDoubleValue());
            text.Replace(',', '.');
            data = ToStd(text);
            data += '\0';
            return true;
        }
        case VAR_STRING:
            type = tvr::platform::kRegSz;
            if (variable.IsHidden()) {
                CTVRVariable scrambled(variable);
                scrambled.Scramble(2, true);
                data.assign(1, '\0');
                data += ToStd(scrambled.GetStringValue());
            } else {
                data = ToStd(variable.GetStringValue());
            }
            data += '\0';
            return true;
        default:
            return false;  // int64 and times have no registry type
    }
}

}  // namespace

std::int32_t ReadRegistryVariables(HKEY root, const CTVRString& path, CTVRVariables& list)
{
    list.RemoveAll();
    return ReadRegistryKeyTree(root, path, CTVRString(), list);
}

std::int32_t ReadRegistryKeyTree(HKEY root, const CTVRString& keyPath, const CTVRString& prefix,
                                 CTVRVariables& list)
{
    RegistryTree tree;
    if (!RegistryStore().Load(tree)) return TVR_REGISTRY_READ_ERROR;
    const std::string full = FullKeyPath(root, keyPath);
    if (!tree.KeyExists(full)) return TVR_REGISTRY_READ_ERROR;
    ReadKeyTree(tree, full, prefix, list, 0);
    return 0;
}

std::int32_t WriteRegistryVariables(HKEY root, const CTVRString& path, const CTVRVariables& list)
{
    const std::int32_t count = list.GetCount();
    if (count == 0) return 0;
    if (!tvr::platform::IsWritableRegistryRoot(root)) return TVR_REGISTRY_WRITE_ERROR;

    // Group by group, in the order of each group's first variable, so each key is made once.
    const bool written = RegistryStore().Update([&](RegistryTree& tree) {
        std::vector<bool> marked(static_cast<std::size_t>(count), false);
        for (std::int32_t first = 0; first < count; ++first) {
            if (marked[static_cast<std::size_t>(first)]) continue;
            const CTVRString groupPath = RegistryKeyPathOf(list.GetAt(first)->Name());
            const std::string key = FullKeyPath(root, path, groupPath.View());
            if (!tree.CreateKey(key)) return false;
            for (std::int32_t i = first; i < count; ++i) {
                const CTVRVariable& variable = *list.GetAt(i);
                if (marked[static_cast<std::size_t>(i)] ||
                    !(RegistryKeyPathOf(variable.Name()) == groupPath)) {
                    continue;
                }
                marked[static_cast<std::size_t>(i)] = true;
                std::uint32_t type = 0;
                std::string data;
                if (!ValueOf(variable, type, data)) continue;
                if (!tree.SetValue(key, ToStd(RegistryValueNameOf(variable.Name())), type, data))
                    return false;
            }
        }
        return true;
    });
    return written ? 0 : TVR_REGISTRY_WRITE_ERROR;
}

CTVRString RegistryKeyPathOf(const CTVRString& name)
{
    const std::int32_t last = name.ReverseFind(kRegistryGroupSeparator);
    if (last <= 0) return CTVRString();
    CTVRString path = name.Left(last);
    path.Replace(kRegistryGroupSeparator, '\\');
    return path;
}

CTVRString RegistryValueNameOf(const CTVRString& name)
{
    const std::int32_t last = name.ReverseFind(kRegistryGroupSeparator);
    if (last <= 0) return name;
    return name.Mid(last + 1);
}

std::int32_t DeleteRegistryTree(HKEY root, const CTVRString& path)
{
    if (!tvr::platform::IsWritableRegistryRoot(root)) return TVR_REGISTRY_READ_ERROR;
    const std::string full = FullKeyPath(root, path);
    // The root itself is never deleted: an empty path would wipe every option of the user.
    if (full.find('\\') == std::string::npos) return TVR_REGISTRY_READ_ERROR;
    const bool deleted = RegistryStore().Update([&](RegistryTree& tree) { return tree.DeleteKey(full); });
    return deleted ? 0 : TVR_REGISTRY_READ_ERROR;
}
