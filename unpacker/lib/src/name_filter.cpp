// The public name filter, over the selection the commands use.
#include "vondrel/name_filter.h"

#include "names/entry_selection.h"

namespace vondrel::api {

// The selection is built once from the patterns and exclusions. After that, each call only matches
// a name against it.
struct NameFilter::State {
    State(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions)
        : selection(patterns, exclusions)
    {
    }
    EntrySelection selection;
};

NameFilter::NameFilter(const std::vector<std::string>& patterns, const std::vector<std::string>& exclusions)
    : state_(std::make_unique<State>(patterns, exclusions))
{
}

NameFilter::~NameFilter() = default;

// The answer is the selection's own, with nothing added here.
bool NameFilter::selects(std::string_view name) { return state_->selection.selects(name); }

}  // namespace vondrel::api
