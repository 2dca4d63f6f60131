#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/open_table.h"
#include "cli/value_format.h"
#include "engine/printable_text.h"

namespace errlog::cli {

namespace {

std::string padded(const std::string& text, std::size_t width) {
    const auto w = textWidth(text);
    return w >= width ? text : text + std::string(width - w, ' ');
}

std::string quotedOrPlain(const engine::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::string out;
        appendJsonString(out, *s);
        return out;
    }
    return valueText(v);
}

std::string checksText(const engine::FieldCheck& check) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (check.required) add("required");
    if (!engine::isBlank(check.minimum)) add("min " + quotedOrPlain(check.minimum));
    if (!engine::isBlank(check.maximum)) add("max " + quotedOrPlain(check.maximum));
    if (!engine::isBlank(check.defaultValue)) add("default " + quotedOrPlain(check.defaultValue));
    if (!check.picture.empty()) add("picture " + quotedOrPlain(check.picture));
    return text;
}

bool hasSize(engine::FieldKind kind) {
    using engine::FieldKind;
    return kind == FieldKind::Alpha || kind == FieldKind::Bytes || kind == FieldKind::Bcd ||
           engine::isBlobKind(kind);
}

}  // namespace

int runInfo(const std::vector<std::string>& args, std::ostream& out,
            const PasswordPrompt& askPassword) {
    const CommandLine line(args, {{"--driver", true}, {"--password", true}, {"--codepage", true}});
    if (line.help()) {
        out << helpOf("info");
        return 0;
    }
    if (line.positional().size() != 1) throw UsageError("info needs exactly one TABLE");

    engine::Session session;
    auto table = openTable(session, line, engine::OpenMode::ReadOnly, askPassword);
    const auto& info = table->info();
    const auto& s = info.structure;

    // Names come from the file, which may be damaged: never raw to the terminal.
    std::vector<std::string> names;
    for (const auto& f : s.fields) names.push_back(engine::printableText(f.name));
    std::string keys;
    for (int i = 0; i < s.keyFieldCount && i < static_cast<int>(names.size()); ++i)
        keys += (i ? ", " : "") + names[static_cast<std::size_t>(i)];

    out << "Table       " << engine::printableText(info.dataFile.string()) << "\n"
        << "Driver      " << info.driverType << "\n";
    // Text tables have neither a level nor blocks: they report 0.
    if (s.level > 0) out << "Level       " << s.level << "\n";
    for (const auto& [label, text] : info.details)
        out << padded(label, 12) << engine::printableText(text) << "\n";
    out << "Code page   " << s.codePage << "\n";
    if (!info.sortOrder.empty())
        out << "Sort order  " << engine::printableText(info.sortOrder) << "\n";
    if (s.blockSizeKiB > 0) out << "Block size  " << s.blockSizeKiB << " KiB\n";
    out << "Rows        " << table->rowCount() << "\n"
        << "Key fields  " << s.keyFieldCount << (keys.empty() ? "" : " (" + keys + ")") << "\n"
        << "Encrypted   " << (info.encrypted ? "yes" : "no") << "\n";
    if (!info.readOnlyReason.empty())
        out << "Read-only   yes: " << engine::printableText(info.readOnlyReason) << "\n";
    if (info.validityChecksStale)
        out << "Validity checks ignored: the validity file was saved for another structure\n";

    std::size_t nameWidth = 4, kindWidth = 4;
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const auto& f = s.fields[i];
        nameWidth = std::max(nameWidth, textWidth(names[i]));
        kindWidth = std::max(kindWidth, textWidth(engine::fieldKindName(f.kind)));
    }
    out << "\nFields\n"
        << "  #  " << padded("Name", nameWidth) << "  " << padded("Kind", kindWidth)
        << "  Size  Checks\n";
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const auto& f = s.fields[i];
        const auto number = std::to_string(i + 1);
        const auto size = hasSize(f.kind) ? std::to_string(f.size) : std::string();
        auto text = std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "  " +
                    padded(names[i], nameWidth) + "  " +
                    padded(engine::fieldKindName(f.kind), kindWidth) + "  " +
                    std::string(4 - std::min<std::size_t>(4, size.size()), ' ') + size + "  " +
                    engine::printableText(checksText(f.check));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << "\n";
    }
    return 0;
}

}  // namespace errlog::cli
