// Preparing the standard streams of the request before anything is read or
// written.
#pragma once

// Makes standard input deliver the posted bytes unchanged. Standard output
// stays as the platform gives it.
void prepare_standard_streams();
