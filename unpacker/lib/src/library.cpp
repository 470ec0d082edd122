// The library's build facts, from the engine.
#include "vondrel/library.h"

#include "extract/pipeline/extraction_pipeline.h"
#include "inflate/inflater.h"

namespace vondrel::api {

const char* inflater_name() { return vondrel::inflater_name(); }

unsigned most_workers_by_default() { return ExtractionPipeline::kMostWorkersByDefault; }

}  // namespace vondrel::api
