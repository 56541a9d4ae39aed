// The engine's classes: the filter graph, the capture graph builder, the Sample Grabber, the tee and the
// video renderer.
#ifndef TARNELO_DSHOW_ENGINE_CLASSES_H
#define TARNELO_DSHOW_ENGINE_CLASSES_H

namespace tarnelo {

// Joins them to the class registry.
void RegisterEngineClasses();

}  // namespace tarnelo

#endif
