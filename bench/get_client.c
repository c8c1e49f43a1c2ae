/* The GET client of the host benchmark: what reading a large reply costs at the least. Each
 * reply is read by the kernel straight into one buffer allocated (and touched) once, with one
 * read call for as much as has arrived, and parsed only as far as HTTP requires (the head, then
 * a Content-Length or a chunked body), so the client adds the same small cost to any server it
 * times. Node's http client, by contrast, spends more time on an 11 MB reply than the servers do.
 *
 * Driven over a pipe, one request per line on standard input:
 *
 *   <port> <target> <keep|new> [<file>]
 *
 * sends "GET <target>" to 127.0.0.1:<port>, on the connection kept for that port ("keep") or a
 * new one ("new", whose time includes connecting), and answers on standard output with
 *
 *   <status> <microseconds> <body bytes>      or      error <text>
 *
 * the time running from just before the request is written until the last byte of the reply
 * is in. With <file>, the body is also written there, after the time is taken.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define CAPACITY (((size_t)64 << 20) + ((size_t)1 << 20)) /* the largest data file and room for the rest */
#define PORTS 8

static char *buf;
static struct {
  int port, fd;
} kept[PORTS];

static long long micros(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

static int *slotFor(int port) {
  for (int i = 0; i < PORTS; i++)
    if (kept[i].port == port) return &kept[i].fd;
  for (int i = 0; i < PORTS; i++)
    if (kept[i].port == 0) {
      kept[i].port = port;
      kept[i].fd = -1;
      return &kept[i].fd;
    }
  return NULL;
}

/* The value of header `name` in the head, or NULL. */
static const char *header(const char *head, size_t n, const char *name) {
  size_t len = strlen(name);
  for (const char *p = head; p && p < head + n;) {
    const char *eol = memmem(p, (size_t)(head + n - p), "\r\n", 2);
    if (eol && (size_t)(eol - p) > len && p[len] == ':' && strncasecmp(p, name, len) == 0) {
      p += len + 1;
      while (*p == ' ' || *p == '\t') p++;
      return p;
    }
    p = eol ? eol + 2 : NULL;
  }
  return NULL;
}

/* Decodes the chunks in buf[*at, have) in place to buf[*out, ...); answers 1 once the last
 * chunk is in, 0 while more is to come, -1 for a broken body. */
static int dechunk(size_t have, size_t *at, size_t *out, size_t *left) {
  for (;;) {
    if (*left > 0) {
      size_t n = have > *at ? have - *at : 0;
      if (n > *left) n = *left;
      if (n == 0) return 0;
      memmove(buf + *out, buf + *at, n);
      *out += n;
      *at += n;
      *left -= n;
      if (*left > 0) return 0;
      *at += 2; /* the CRLF after the data */
      continue;
    }
    if (*at >= have) return 0;
    const char *eol = memmem(buf + *at, have - *at, "\r\n", 2);
    if (!eol) return 0;
    char *end;
    unsigned long long size = strtoull(buf + *at, &end, 16);
    if (end == buf + *at) return -1;
    if (size == 0) return have >= (size_t)(eol - buf) + 4 ? 1 : 0; /* no trailers expected */
    *at = (size_t)(eol - buf) + 2;
    *left = (size_t)size;
  }
}

static void request(int port, const char *target, int fresh, const char *save) {
  int *fd = slotFor(port);
  if (!fd) {
    printf("error too many ports\n");
    return;
  }
  long long t0 = micros();
  if (fresh && *fd >= 0) {
    close(*fd);
    *fd = -1;
  }
  if (*fd < 0) {
    t0 = micros();
    *fd = connectTo(port);
    if (*fd < 0) {
      printf("error connect: %s\n", strerror(errno));
      return;
    }
  }
  char req[1024];
  int n = snprintf(req, sizeof req, "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", target, port);
  if (!fresh) t0 = micros();
  if (write(*fd, req, (size_t)n) != n) {
    printf("error write: %s\n", strerror(errno));
    close(*fd);
    *fd = -1;
    return;
  }
  size_t have = 0, bodyAt = 0, length = 0, at = 0, out = 0, left = 0, bodyEnd = 0;
  int status = 0, chunked = 0, closes = 0, headIn = 0;
  for (;;) {
    if (have == CAPACITY) {
      printf("error reply larger than %zu bytes\n", CAPACITY);
      close(*fd);
      *fd = -1;
      return;
    }
    ssize_t got = read(*fd, buf + have, CAPACITY - have);
    if (got <= 0) {
      printf("error %s\n", got == 0 ? "the server closed the connection" : strerror(errno));
      close(*fd);
      *fd = -1;
      return;
    }
    have += (size_t)got;
    if (!headIn) {
      const char *end = memmem(buf, have, "\r\n\r\n", 4);
      if (!end) continue;
      headIn = 1;
      bodyAt = (size_t)(end - buf) + 4;
      status = atoi(buf + 9);
      const char *te = header(buf, bodyAt, "Transfer-Encoding");
      const char *cl = header(buf, bodyAt, "Content-Length");
      const char *conn = header(buf, bodyAt, "Connection");
      chunked = te && strncasecmp(te, "chunked", 7) == 0;
      length = cl ? (size_t)strtoull(cl, NULL, 10) : 0;
      closes = conn && strncasecmp(conn, "close", 5) == 0;
      at = out = bodyAt;
    }
    if (chunked) {
      int done = dechunk(have, &at, &out, &left);
      if (done < 0) {
        printf("error broken chunked body\n");
        close(*fd);
        *fd = -1;
        return;
      }
      if (done) {
        bodyEnd = out;
        break;
      }
    } else if (have >= bodyAt + length) {
      bodyEnd = bodyAt + length;
      break;
    }
  }
  long long t1 = micros();
  if (closes) {
    close(*fd);
    *fd = -1;
  }
  if (save) {
    FILE *f = fopen(save, "wb");
    if (!f || fwrite(buf + bodyAt, 1, bodyEnd - bodyAt, f) != bodyEnd - bodyAt || fclose(f) != 0) {
      printf("error could not write %s\n", save);
      return;
    }
  }
  printf("%d %lld %zu\n", status, t1 - t0, bodyEnd - bodyAt);
}

int main(void) {
  buf = malloc(CAPACITY);
  if (!buf) return 1;
  memset(buf, 0, CAPACITY); /* every page is in before the first timing */
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    char target[2048], mode[16], save[2048];
    int port;
    int fields = sscanf(line, "%d %2047s %15s %2047s", &port, target, mode, save);
    if (fields < 3) {
      printf("error bad command\n");
    } else {
      request(port, target, strcmp(mode, "new") == 0, fields == 4 ? save : NULL);
    }
    fflush(stdout);
  }
  return 0;
}
