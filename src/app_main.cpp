#include "app/application.h"

int main(int argc, char** argv) { return quillsong::runApplication(argc, argv); }
