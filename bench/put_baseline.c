/* The physical baseline of a save, for the host benchmark: what any program must do to store a
 * data file safely. It reads a data file once, then for every line on standard input checks the
 * bytes as JSON without building anything (and that the root object has "settings"), writes them
 * to db.json.tmp in the target folder, flushes them, renames the file over db.json, flushes the
 * folder, and answers "ok" (or "bad") on standard output.
 *
 *   put_baseline <data file> <target folder>
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The parser's cursor and the end of the bytes being checked; each routine advances p and stops at
   end. depth counts the values being parsed, so the root object's keys are seen at depth 1. */
static const char *p, *end;
static int depth;

static void ws(void) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
}

static int string(void) {
  if (p >= end || *p != '"') return 0;
  for (p++; p < end; p++) {
    unsigned char c = (unsigned char)*p;
    if (c == '"') {
      p++;
      return 1;
    }
    if (c < 0x20) return 0;
    if (c == '\\') {
      if (++p >= end) return 0;
      if (*p == 'u') {
        for (int i = 0; i < 4; i++)
          if (++p >= end || !strchr("0123456789abcdefABCDEF", *p)) return 0;
      } else if (!strchr("\"\\/bfnrt", *p)) {
        return 0;
      }
    }
  }
  return 0;
}

/* Follows JSON's number grammar: an optional minus, then a lone 0 or a digit run starting 1 to 9,
   then an optional fraction and exponent, each needing a digit. For "01" it stops after the 0, and
   the caller then fails on the 1. */
static int number(void) {
  const char *start = p;
  if (p < end && *p == '-') p++;
  if (p < end && *p == '0') p++;
  else if (p < end && *p >= '1' && *p <= '9') while (p < end && *p >= '0' && *p <= '9') p++;
  else return 0;
  if (p < end && *p == '.') {
    if (++p >= end || *p < '0' || *p > '9') return 0;
    while (p < end && *p >= '0' && *p <= '9') p++;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    if (p < end && (*p == '+' || *p == '-')) p++;
    if (p >= end || *p < '0' || *p > '9') return 0;
    while (p < end && *p >= '0' && *p <= '9') p++;
  }
  return p > start;
}

static int literal(const char *word) {
  size_t n = strlen(word);
  if ((size_t)(end - p) < n || memcmp(p, word, n) != 0) return 0;
  p += n;
  return 1;
}

static int value(int *settingsFound);

static int object(int *settingsFound) {
  p++;
  ws();
  if (p < end && *p == '}') {
    p++;
    return 1;
  }
  for (;;) {
    ws();
    const char *key = p;
    if (!string()) return 0;
    /* Only a key of the root object counts: value raised depth to 1 for the root. The key's length
       includes both quotes, hence 10. */
    int isSettings = depth == 1 && p - key == 10 && memcmp(key, "\"settings\"", 10) == 0;
    ws();
    if (p >= end || *p++ != ':') return 0;
    ws();
    /* A later "settings" key overwrites an earlier one's verdict, and a null value counts as
       absent. */
    if (isSettings) *settingsFound = !(end - p >= 4 && memcmp(p, "null", 4) == 0);
    if (!value(settingsFound)) return 0;
    ws();
    if (p < end && *p == ',') {
      p++;
      continue;
    }
    if (p < end && *p == '}') {
      p++;
      return 1;
    }
    return 0;
  }
}

static int array(int *settingsFound) {
  p++;
  ws();
  if (p < end && *p == ']') {
    p++;
    return 1;
  }
  for (;;) {
    ws();
    if (!value(settingsFound)) return 0;
    ws();
    if (p < end && *p == ',') {
      p++;
      continue;
    }
    if (p < end && *p == ']') {
      p++;
      return 1;
    }
    return 0;
  }
}

static int value(int *settingsFound) {
  if (p >= end) return 0;
  int ok;
  depth++;
  switch (*p) {
    case '{': ok = object(settingsFound); break;
    case '[': ok = array(settingsFound); break;
    case '"': ok = string(); break;
    case 't': ok = literal("true"); break;
    case 'f': ok = literal("false"); break;
    case 'n': ok = literal("null"); break;
    default: ok = number();
  }
  depth--;
  return ok;
}

static int check(const char *bytes, size_t size) {
  p = bytes;
  end = bytes + size;
  depth = 0;
  int settings = 0;
  ws();
  /* The root must be an object, and only whitespace may follow it. */
  if (p >= end || *p != '{') return 0;
  if (!value(&settings)) return 0;
  ws();
  return p == end && settings;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: put_baseline <data file> <target folder>\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in) return perror(argv[1]), 1;
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char *bytes = malloc((size_t)size);
  if (!bytes || fread(bytes, 1, (size_t)size, in) != (size_t)size) return perror("read"), 1;
  fclose(in);
  char tmp[4096], db[4096];
  snprintf(tmp, sizeof tmp, "%s/db.json.tmp", argv[2]);
  snprintf(db, sizeof db, "%s/db.json", argv[2]);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    /* Each line on standard input, whatever it says, asks for one more check and save of the bytes
       read at the start. */
    int ok = check(bytes, (size_t)size);
    if (ok) {
      int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      /* write may store fewer bytes than asked, so the loop goes on from where it stopped. When
         open failed, the loop is skipped and the next line reports it. */
      for (long done = 0; fd >= 0 && done < size;) {
        ssize_t n = write(fd, bytes + done, (size_t)(size - done));
        if (n <= 0) return perror("write"), 1;
        done += n;
      }
      /* fsync puts the bytes on disk before rename points db.json at them, so db.json holds either
         the old data or the whole new data. */
      if (fd < 0 || fsync(fd) != 0 || close(fd) != 0 || rename(tmp, db) != 0) return perror(tmp), 1;
      int dir = open(argv[2], O_RDONLY | O_DIRECTORY);
      /* Flushing the folder makes the rename itself last; a folder that cannot be opened is passed
         over. */
      if (dir >= 0) fsync(dir), close(dir);
    }
    printf(ok ? "ok\n" : "bad\n");
    fflush(stdout);
  }
  free(bytes);
  return 0;
}
