// COM use begins once in discovery and ends once in the final teardown.
#ifndef TARNELO_COM_USE_H
#define TARNELO_COM_USE_H

void BeginComUse();
// Ends COM use begun by BeginComUse; later calls do nothing.
void EndComUse();

#endif
