// The floor a session's output stands on: one GTK window holding one web view with Brask's renderer
// settings (the same environment switches, cache model and memory check), whose page is a scroll box of
// 14 px monospace rows the size of Brask's game output. Each line the UI process pushes one coloured row
// into it (a script call, as Brask's bridge makes one per delivery), and the page appends it and scrolls
// it into view: nothing else runs. What that costs is what WebKit's own painting costs. A bench tool,
// not part of the program; floor.mjs builds and drives it:
//   cc -O2 -o build/bench-window/floor bench/window/floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   floor WIDTH HEIGHT BOX_WIDTH BOX_HEIGHT [frame]
// With "frame" each row waits for an animation frame and goes in a task after it, so every line costs
// a frame that changes nothing as well as the one that shows the row.
// Reads "rate N" lines on stdin (N lines a second, 0 stops); says "ready" on stdout once the page is up.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><style>"
    "body{margin:0;background:#1e1e1e;color:#d4d4d4;font:14px/19px monospace;overflow:hidden}"
    "#box{position:absolute;left:8px;top:48px;overflow-y:auto;contain:strict;white-space:pre-wrap;padding:8px;box-sizing:border-box}"
    ".row{min-height:19px}"
    "</style></head><body><div id=box></div><script>"
    "const box=document.getElementById('box');"
    "const colours=['#e06c75','#98c379','#61afef','#c678dd','#d4d4d4'];"
    "let n=0;"
    "const append=()=>{"
    " const row=document.createElement('div');row.className='row';"
    " for(let k=0;k<3;k++){const s=document.createElement('span');s.style.color=colours[(n+k)%5];"
    "  s.textContent=(k?' ':'')+'word'.repeat(1+(n+k)%5)+' and line '+n+' of the trickle,';row.append(s);}"
    " n++;box.append(row);"
    " while(box.children.length>80)box.firstChild.remove();"
    " box.scrollTop=box.scrollHeight;"
    "};"
    "window.add=()=>{if(window.mode==='frame')requestAnimationFrame(()=>setTimeout(append,0));else append();};"
    "for(let i=0;i<60;i++)append();"
    "</script></body></html>";

static WebKitWebView *view;
static guint timer;
static int box_width, box_height;
static const char *mode = "";

static gboolean add_line(gpointer data) {
  (void)data;
  webkit_web_view_call_async_javascript_function(view, "add()", -1, NULL, NULL, NULL, NULL, NULL, NULL);
  return G_SOURCE_CONTINUE;
}

static gboolean on_stdin(GIOChannel *in, GIOCondition cond, gpointer data) {
  (void)cond;
  (void)data;
  gchar *line = NULL;
  if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  int rate = 0;
  if (sscanf(line, "rate %d", &rate) == 1) {
    if (timer) g_source_remove(timer);
    timer = rate > 0 ? g_timeout_add(1000 / rate, add_line, NULL) : 0;
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static void on_load(WebKitWebView *v, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  char size[192];
  snprintf(size, sizeof size, "box.style.width='%dpx';box.style.height='%dpx';window.mode='%s';", box_width, box_height, mode);
  webkit_web_view_evaluate_javascript(v, size, -1, NULL, NULL, NULL, NULL, NULL);
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: floor WIDTH HEIGHT BOX_WIDTH BOX_HEIGHT [frame]\n");
    return 2;
  }
  // Brask's renderer switches where no GPU is found (shell/rendering.cpp); a value already set stands.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("JSC_useFTLJIT", "false", 0);
  gtk_init(&argc, &argv);
  box_width = atoi(argv[3]);
  box_height = atoi(argv[4]);
  if (argc == 6 && strcmp(argv[5], "frame") == 0) mode = "frame";

  WebKitMemoryPressureSettings *memory = webkit_memory_pressure_settings_new();
  // Brask's memory check: every 5 minutes, the engine's non-critical caches released each time.
  webkit_memory_pressure_settings_set_memory_limit(memory, 2048);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.01);
  webkit_memory_pressure_settings_set_poll_interval(memory, 300);
  WebKitWebContext *context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, NULL));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  webkit_settings_set_enable_webrtc(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(view, page, "about:blank");
  gtk_widget_show_all(window);

  GIOChannel *in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP, on_stdin, NULL);
  gtk_main();
  return 0;
}
