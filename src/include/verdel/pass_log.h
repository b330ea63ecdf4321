// What the steps of a site pass note as they go: each failure under the pass's policy, and the
// files read. The steps of collections and data files write to it; verdel/site_pass.h runs them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "verdel/site_error.h"
#include "verdel/target.h"

namespace verdel {

enum class OnFailure {
    Stop,  // as verdel: the first failure ends the pass
    GoOn,  // as verdel-dev check: every failure is recorded, none that only follows from another
};

// Each collection's pages, in list order, as the pass names files: which page an element is.
using CollectionPages = std::map<std::string, std::vector<std::string>, std::less<>>;

struct PassFailure {
    SiteError error;
    std::optional<WriteNote> note;  // what the target knows that the error does not say
};

// What the steps of one pass note as they go: the failures, under the pass's policy, and the
// files read, when the caller asks for them. Going on, a file is named by one failure at most:
// its first, which is the one a build would stop at.
class PassLog {
public:
    PassLog(OnFailure policy, bool name_files) : m_policy(policy), m_name_files(name_files) {}

    // Records a failure; whether the pass goes on after it.
    bool record(SiteError error, std::optional<WriteNote> note = std::nullopt);
    // Notes a file the pass reads; file makes its name relative to the project.
    template <typename File>
    void read(File&& file)
    {
        if (m_name_files)
            m_files.insert(file());
    }
    [[nodiscard]] bool names_files() const { return m_name_files; }
    // Notes the pages a collection lists; an entry named twice keeps its later list.
    void listed(std::string const& collection, std::vector<std::string> pages)
    {
        if (m_name_files)
            m_collections.insert_or_assign(collection, std::move(pages));
    }
    [[nodiscard]] bool stopped() const { return m_policy == OnFailure::Stop && !m_failures.empty(); }
    [[nodiscard]] bool any() const { return !m_failures.empty(); }

    std::vector<PassFailure> take_failures() { return std::move(m_failures); }
    std::set<std::string> take_files() { return std::move(m_files); }
    CollectionPages take_collections() { return std::move(m_collections); }

private:
    OnFailure m_policy;
    bool m_name_files;
    std::vector<PassFailure> m_failures;
    std::set<std::string> m_failed;
    std::set<std::string> m_files;
    CollectionPages m_collections;
};

}  // namespace verdel
