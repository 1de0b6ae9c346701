/*
 * A C host built against an installed plug-in (vn_2122.h and the library, as
 * pkg-config or find_package(VN_2122) give them). It checks the identity
 * exports against the header's version macros, prepares with a data folder
 * and groups the first request of a JSON-lines file, which must be answered
 * with the first line of the expected replies.
 *
 * usage: host DATA_FOLDER REQUESTS.jsonl EXPECTED.jsonl
 *
 * DATA_FOLDER ends with its path separator. Prints one line per failed
 * check; the exit status is 0 only when every check passed.
 */
#include <vn_2122.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void fail(const char* what, const char* detail) {
  fprintf(stderr, "host: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  ++failures;
}

/* The first line of a file, without its line end; NULL when unreadable. */
static char* first_line(const char* path) {
  FILE* file = fopen(path, "rb");
  size_t size = 0, capacity = 4096;
  char* line;
  int c;
  if (file == NULL) return NULL;
  line = malloc(capacity);
  while (line != NULL && (c = fgetc(file)) != EOF && c != '\n') {
    if (size + 1 == capacity) {
      char* grown = realloc(line, capacity *= 2);
      if (grown == NULL) free(line);
      line = grown;
      if (line == NULL) break;
    }
    line[size++] = (char)c;
  }
  fclose(file);
  if (line != NULL) {
    if (size > 0 && line[size - 1] == '\r') --size;
    line[size] = '\0';
  }
  return line;
}

int main(int argc, char** argv) {
  PluginInfo info;
  char* request;
  char* expected;
  char* reply;
  unsigned int size = 256, length;

  if (argc != 4) {
    fprintf(stderr, "usage: host DATA_FOLDER REQUESTS.jsonl EXPECTED.jsonl\n");
    return 2;
  }

  if (strcmp(CS_PluginName(), "VN_2122") != 0) fail("CS_PluginName", CS_PluginName());
  if (strcmp(CS_ProtocolFormat(), "JSON") != 0) fail("CS_ProtocolFormat", CS_ProtocolFormat());
  if (CS_VersionMjr() != VN_2122_VERSION_MAJOR || CS_VersionMnr() != VN_2122_VERSION_MINOR)
    fail("the library's version differs from the header's", VN_2122_VERSION);
  memset(&info, 0, sizeof info);
  if (Info(&info) != &info || info.VersionMjr != VN_2122_VERSION_MAJOR ||
      info.VersionMnr != VN_2122_VERSION_MINOR || info.PluginName == NULL ||
      strcmp(info.PluginName, "VN_2122") != 0 || info.Description == NULL ||
      strcmp(info.Description, CS_Description()) != 0)
    fail("Info", NULL);
  if (GetPlugin() == NULL) fail("GetPlugin returned NULL", NULL);

  if (!CS_Prepare(argv[1])) {
    fail("CS_Prepare failed", argv[1]);
    return 1;
  }
  request = first_line(argv[2]);
  expected = first_line(argv[3]);
  if (request == NULL || expected == NULL) {
    fail("cannot read the request or the expected reply", NULL);
    return 1;
  }

  /* A reply that fits returns its length including the NUL; one that was
     cut returns its length without it, so a second call with a buffer of
     the result plus one byte has room for all of it. */
  reply = malloc(size);
  length = CS_Process(NULL, request, reply, size);
  if (length >= size) {
    size = length + 1;
    free(reply);
    reply = malloc(size);
    length = CS_Process(NULL, request, reply, size);
  }
  if (length > size || length != strlen(reply) + 1) fail("CS_Process: the reply's length", NULL);
  else if (strcmp(reply, expected) != 0) fail("CS_Process: the reply differs from the expected one", reply);

  free(reply);
  free(expected);
  free(request);
  if (failures == 0) printf("host: %s %s prepared and grouped %s\n", CS_PluginName(), VN_2122_VERSION, argv[2]);
  return failures == 0 ? 0 : 1;
}
