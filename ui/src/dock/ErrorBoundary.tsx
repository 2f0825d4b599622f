// Keeps a drawing failure inside the dock from taking the session with it.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';

interface Props {
  onCrash: () => void;
  onReset: () => void;
  children: ReactNode;
}

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    const trace = info.componentStack?.trim().split('\n')[0]?.trim();
    const text = `render crash: ${error.message}${trace ? ` | ${trace}` : ''}`;
    invoke('log_ui_error', { text }).catch(() => {});
    console.error('Brask render error', error, info.componentStack);
    this.props.onCrash();
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="dock-crash">
        <h3 className="danger">{t('crash.title')}</h3>
        <p className="hint">{t('crash.blurb')}</p>
        <pre className="dock-crash-message">{error.message}</pre>
        <button
          className="primary"
          onClick={() => {
            this.setState({ error: null });
            this.props.onReset();
          }}
        >
          {t('crash.reset')}
        </button>
      </div>
    );
  }
}
