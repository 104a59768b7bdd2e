#include "app/App.h"

int main(int argc, char** argv) {
  return tav::App::Run(argc, argv);
}
