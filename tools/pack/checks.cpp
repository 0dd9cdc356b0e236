/*
 * Checks the packer's block options and the files an archive would write, throwing Failure with a
 * message for the user. check_block_texts needs nothing but the option texts. archive_files and
 * folder_files turn archive entries or folder entries into one FileKeys set of pairs, each a
 * Windows lookup key from path_key and the cleaned path joined with '/' for display.
 * check_block_targets then looks up --link-target and --launch in that set, and problem_list folds
 * several problems into one message.
 */
#include "tools/pack/checks.h"

#include "tools/pack/failure.h"
#include "tools/pack/names.h"

namespace pack {

void check_block_texts(const BlockTexts& t)
{
    if (!t.present)
        return;
    // An empty string from destination_problem means the destination is usable; any other text
    // becomes the reason in the message.
    std::string why = destination_problem(t.destination);
    if (!why.empty())
        throw Failure("--dest '" + t.destination + "': " + why);
    if (!t.shortcut_name.empty()) {
        // The name is checked as the file the shortcut becomes, with ".lnk" appended, not as the
        // bare option text.
        why = windows_name_problem(t.shortcut_name + ".lnk");
        if (!why.empty())
            throw Failure("--shortcut-name '" + t.shortcut_name + "': " + why);
    }
    if (t.any_shortcut && t.link_target.empty())
        throw Failure("a shortcut mode other than off needs --link-target, the file the shortcuts open");
    // Called only for its check of the path; the components it returns are not used here.
    if (!t.link_target.empty())
        relative_path_components(t.link_target, "--link-target");
    if (!t.launch.empty())
        relative_path_components(t.launch, "--launch");
}

FileKeys archive_files(const std::vector<ArchiveEntry>& entries)
{
    FileKeys files;
    for (const ArchiveEntry& e : entries) {
        // Folders, entries the stub would skip, and entries whose cleaned path is empty produce no
        // file, so a target naming one of them must fail.
        if (e.is_folder || !e.extracted || e.path.components.empty())
            continue;
        std::string shown;
        for (const std::string& c : e.path.components)
            shown += (shown.empty() ? "" : "/") + c;
        // Pairs are ordered by key first, so two entries with the same key but different shown
        // paths are both kept.
        files.insert({path_key(e.path.components), shown});
    }
    return files;
}

FileKeys folder_files(const std::vector<FolderEntry>& entries, const CodePage& code_page)
{
    FileKeys files;
    for (const FolderEntry& e : entries) {
        if (e.is_folder)
            continue;
        // The folders are joined with a trailing '/' each, so folders {"a", "b"} and name "c.txt"
        // give "a/b/c.txt". That path then goes through clean_entry_path, the routine archive
        // paths go through, so keys from a folder and from an archive are built alike.
        std::string path;
        for (const std::string& folder : e.folders)
            path += folder + "/";
        CleanedPath cleaned = clean_entry_path(path + e.name, code_page);
        if (cleaned.components.empty())
            continue;
        std::string shown;
        for (const std::string& c : cleaned.components)
            shown += (shown.empty() ? "" : "/") + c;
        files.insert({path_key(cleaned.components), shown});
    }
    return files;
}

static void check_target(const std::string& option, const std::string& path, const CodePage& code_page,
                         const FileKeys& files)
{
    if (path.empty())
        return;
    // As stored in the block and read back by Windows.
    std::string stored = code_page.to_utf8(code_page.from_utf8(path, option));
    std::vector<std::string> components = relative_path_components(stored, option);
    std::string key = path_key(components);
    // "" sorts before any shown path, so lower_bound lands on the first pair with this key if one
    // exists; only the key is then compared.
    auto found = files.lower_bound({key, ""});
    if (found != files.end() && found->first == key)
        return;
    std::string message = option + " '" + path + "' names no file in the archive";
    // A file of that name elsewhere is most likely what was meant.
    std::string last = fold_case(components.back());
    std::vector<std::string> elsewhere;
    for (const auto& file : files) {
        // Each key's last name, after its final '/' or the whole key when it has none, is compared
        // with the target's folded last name.
        size_t slash = file.first.rfind('/');
        if (file.first.substr(slash == std::string::npos ? 0 : slash + 1) == last)
            elsewhere.push_back(file.second);
    }
    if (!elsewhere.empty()) {
        message += " (it has ";
        // At most three paths are listed: with five matches the message names three and ends with
        // ", ...)".
        for (size_t i = 0; i < elsewhere.size() && i < 3; ++i)
            message += (i ? ", '" : "'") + elsewhere[i] + "'";
        message += elsewhere.size() > 3 ? ", ...)" : ")";
    } else {
        message += " (" + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") +
                   "; names are compared as Windows compares them: \\ and / alike, any case)";
    }
    throw Failure(message);
}

void check_block_targets(const BlockTexts& t, const CodePage& code_page, const FileKeys& files)
{
    if (!t.present)
        return;
    // --link-target is checked first, so when both are wrong only its failure is reported.
    check_target("--link-target", t.link_target, code_page, files);
    check_target("--launch", t.launch, code_page, files);
}

std::string problem_list(const std::string& subject, const std::string& heading,
                         const std::vector<std::string>& problems)
{
    // One problem gives "subject: problem". Two give "subject: 2 heading:" and then each problem
    // on its own line, indented by two spaces. An empty list gives "subject: 0 heading:".
    if (problems.size() == 1)
        return subject + ": " + problems[0];
    std::string message = subject + ": " + std::to_string(problems.size()) + " " + heading + ":";
    for (const std::string& p : problems)
        message += "\n  " + p;
    return message;
}

}  // namespace pack
