// Linked into every test program of the sanitizer build.
//
// What the libraries under the views keep until the process ends, and never hand back, is theirs
// and not ours, so LeakSanitizer is told about it here; every other leak still fails the program:
// - Qt's font database loads the system's font configuration once (fontconfig's own clean-up would
//   have to run after Qt's last use of it);
// - Qt keeps the main thread's font engines and FreeType faces in thread storage. A test
//   program's application object lives until static destruction, and that storage, made after
//   it, is destroyed first, so the main thread's engines are never freed ("QThreadStorage:
//   Thread ... exited after QThreadStorage destroyed" at exit).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:QFreetypeFace::getFace\n"
           "leak:QFontDatabasePrivate::load\n";
}
