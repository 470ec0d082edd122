// The library's build facts, from the engine.
#include "vondrel/library.h"

#include "deflate/deflater.h"
#include "extract/pipeline/extraction_pipeline.h"
#include "format/package_format.h"
#include "inflate/inflater.h"
#include "names/name_code_page.h"

namespace vondrel::api {

const char* inflater_name() { return vondrel::inflater_name(); }

// The extraction pipeline's default cap on the number of workers.
unsigned most_workers_by_default() { return ExtractionPipeline::kMostWorkersByDefault; }

// The lookup gives 0 for a name it does not know, so any nonzero number means a known code page.
bool is_code_page_name(std::string_view given) { return code_page_number(given) != 0; }

DeflateLevels deflate_levels() { return {kMinDeflateLevel, kMaxDeflateLevel, kDefaultDeflateLevel}; }

// A view over the engine's table of accepted versions, with nothing copied.
std::span<const uint32_t> package_versions() { return kAcceptedVersions; }

}  // namespace vondrel::api
