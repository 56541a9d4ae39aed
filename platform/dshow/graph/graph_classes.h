// The graph's classes: the filter graph and the capture graph builder.
#ifndef TARNELO_DSHOW_GRAPH_GRAPH_CLASSES_H
#define TARNELO_DSHOW_GRAPH_GRAPH_CLASSES_H

namespace tarnelo {

// Joins them to the class registry.
void RegisterGraphClasses();

}  // namespace tarnelo

#endif
